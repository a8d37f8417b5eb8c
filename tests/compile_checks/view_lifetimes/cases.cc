// Cases for scripts/check-view-lifetimes.py (never built): each line ending in
// "flagged" makes a view of what dies at the end of its statement, and every other
// line is one the check must leave alone.
std::vector<std::string_view> split_non_empty(std::string_view text, char separator);
std::string_view trim_white_space(std::string_view text);
std::string_view state_name(State state);

void views_of_temporaries() {
  for (const std::string_view line : split_non_empty(run_git(place, {"log"}).value_or(""), '\n')) use(line);  // flagged
  for (std::string_view line : split_non_empty(run(x).out, '\n')) use(line);  // flagged
  std::string_view text = f().text;  // flagged
  std::string_view name = path.string();  // flagged
  for (const auto& item : f().items) use(item);  // flagged
  for (const auto& item : load().value()) use(item);  // flagged
  for (char c : *g()) use(c);  // flagged
  const auto ids = split_non_empty(g(), ' ');  // flagged
  const std::string_view trimmed = trim_white_space(std::string("x"));  // flagged
  std::string_view joined(prefix + "x");  // flagged
}

void views_of_what_lives_on() {
  for (const std::string_view line : split_non_empty(text, '\n')) use(line);
  for (const std::string_view word : split_non_empty(trim_white_space(text), ' ')) use(word);
  const std::string_view trimmed = trim_white_space(text);
  const std::string_view part = text.substr(1);
  const std::string_view bytes(buffer.data(), size);
  const std::string_view named = state_name(state);
  for (const auto& item : f()) use(item);
  for (const auto& item : object.items) use(item);
  for (const auto& item : object.list()) use(item);
  for (const char* word : {"a", "b"}) use(word);
  const std::vector<std::string_view> none = empty ? std::vector<std::string_view>{} : split_non_empty(text, ',');
}
