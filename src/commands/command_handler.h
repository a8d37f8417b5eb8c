// A command handler as the dispatcher calls it, and bind_handler, which turns a plain
// typed function into one. A typed handler takes the injected values first (AppHandle,
// then AppState& or std::shared_ptr<AppState>), then one parameter per named argument
// of the command, in declared order and of the C++ type of its kind (std::string,
// std::optional<std::string>, bool, std::uint16_t, ..., see ArgValue). It returns a
// result (void, a value, or a Result<value>) that becomes the reply: the value as JSON
// (nlohmann conversion, found by argument-dependent lookup), the error as its display
// text. Handlers are called from the main thread or a worker thread.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/command_args.h"
#include "commands/command_signature.h"
#include "model/json_text.h"
#include "util/event_emitter.h"
#include "util/error.h"

namespace corvanite {

// A reply: the result as JSON text, or the error text the page shows.
using CommandOutcome = std::expected<std::string, std::string>;

// One call as its handler sees it: the command, the injected values, the arguments.
struct CommandCall {
  const CommandSignature& spec;
  const std::shared_ptr<AppState>& state;
  const AppHandle& app;
  ArgValues& args;
};

using CommandHandler = std::function<CommandOutcome(CommandCall&)>;

template <typename T>
inline constexpr bool is_std_optional = false;
template <typename T>
inline constexpr bool is_std_optional<std::optional<T>> = true;

// The JSON text of a handler's result value; an absent optional value is null.
// Records with a fixed key order provide `to_json_text` (found by argument-dependent
// lookup) or are returned as JsonText; everything else goes through nlohmann's
// conversions.
template <typename T>
std::string command_result_value(T&& value) {
  using D = std::remove_cvref_t<T>;
  if constexpr (is_std_optional<D>) {
    return value ? command_result_value(*std::forward<T>(value)) : std::string("null");
  } else if constexpr (std::is_same_v<D, JsonText>) {
    return std::forward<T>(value).text;
  } else if constexpr (requires { { to_json_text(value) } -> std::convertible_to<std::string>; }) {
    return to_json_text(value);
  } else if constexpr (std::is_constructible_v<nlohmann::ordered_json, T>) {
    // ordered_json keeps the keys in the order the record's to_json wrote them.
    return nlohmann::ordered_json(std::forward<T>(value))
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } else {
    return dump_json(nlohmann::json(std::forward<T>(value)));
  }
}

// The display text of a handler's error: the message() of the Error it is or converts
// into (plain texts and subsystem errors through their to_error).
template <typename E>
std::string command_error_text(E&& error) {
  return to_error(std::forward<E>(error)).message();
}

namespace command_binding {

template <typename T>
struct callable_traits : callable_traits<decltype(&std::remove_cvref_t<T>::operator())> {};
template <typename R, typename... P>
struct callable_traits<R (*)(P...)> {
  using result = R;
  using params = std::tuple<P...>;
};
template <typename R, typename... P>
struct callable_traits<R (*)(P...) noexcept> : callable_traits<R (*)(P...)> {};
template <typename C, typename R, typename... P>
struct callable_traits<R (C::*)(P...) const> : callable_traits<R (*)(P...)> {};
template <typename C, typename R, typename... P>
struct callable_traits<R (C::*)(P...) const noexcept> : callable_traits<R (*)(P...)> {};
template <typename C, typename R, typename... P>
struct callable_traits<R (C::*)(P...)> : callable_traits<R (*)(P...)> {};

template <typename T>
inline constexpr bool is_expected = false;
template <typename T, typename E>
inline constexpr bool is_expected<std::expected<T, E>> = true;
template <typename T>
inline constexpr bool is_expected<Result<T>> = true;

// Where a parameter's value comes from: the handle, the state, or a named argument.
enum class Source { App, State, Argument };

template <typename P>
constexpr Source source_of() {
  using D = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<D, AppHandle>) return Source::App;
  else if constexpr (std::is_same_v<D, AppState> || std::is_same_v<D, std::shared_ptr<AppState>>)
    return Source::State;
  else return Source::Argument;
}

template <typename T, std::size_t I = 0>
constexpr std::size_t arg_value_index() {
  if constexpr (I == std::variant_size_v<ArgValue>) {
    static_assert(I != std::variant_size_v<ArgValue>, "handler parameter has no argument kind");
    return I;
  } else if constexpr (std::is_same_v<std::variant_alternative_t<I, ArgValue>, T>) {
    return I;
  } else {
    return arg_value_index<T, I + 1>();
  }
}

// The parameters a command's handler must take, as sources and kinds, in order.
struct ParamShape {
  Source source;
  ArgKind kind;
};

template <typename P>
constexpr ParamShape shape_of() {
  if constexpr (source_of<P>() == Source::Argument) {
    return {Source::Argument, static_cast<ArgKind>(arg_value_index<std::remove_cvref_t<P>>())};
  } else {
    return {source_of<P>(), ArgKind::Text};  // the kind is unused for injected values
  }
}

template <typename Params, std::size_t... I>
constexpr std::array<ParamShape, sizeof...(I)> parameter_list(std::index_sequence<I...>) {
  return {shape_of<std::tuple_element_t<I, Params>>()...};
}

// Whether the parameters match the command's injected values and named arguments.
template <std::size_t N>
constexpr bool parameters_match(const CommandSignature& spec, const std::array<ParamShape, N>& params) {
  std::size_t i = 0;
  const auto take = [&](Source source) { return i < N && params[i++].source == source; };
  if (spec.injected == Injected::AppAndState && !take(Source::App)) return false;
  if (spec.injected != Injected::None && !take(Source::State)) return false;
  for (const ArgSignature& arg : spec.args()) {
    if (i >= N || params[i].source != Source::Argument || params[i].kind != arg.kind) return false;
    ++i;
  }
  return i == N;
}

template <typename P>
decltype(auto) parameter_value(CommandCall& call, std::size_t argument_index) {
  using D = std::remove_cvref_t<P>;
  if constexpr (source_of<P>() == Source::App) return call.app;
  else if constexpr (std::is_same_v<D, AppState>) return *call.state;
  else if constexpr (std::is_same_v<D, std::shared_ptr<AppState>>) return call.state;
  else return std::move(std::get<D>(call.args[argument_index]));
}

template <typename R>
CommandOutcome to_outcome(R&& result) {
  if constexpr (is_expected<std::remove_cvref_t<R>>) {
    if (!result) return std::unexpected(command_error_text(std::move(result).error()));
    if constexpr (std::is_void_v<typename std::remove_cvref_t<R>::value_type>) return std::string("null");
    else return command_result_value(std::move(result).value());
  } else {
    return command_result_value(std::forward<R>(result));
  }
}

template <typename Fn, typename Params, std::size_t... I>
CommandOutcome invoke(Fn& fn, CommandCall& call, std::size_t injected, std::index_sequence<I...>) {
  using R = typename callable_traits<Fn>::result;
  if constexpr (std::is_void_v<R>) {
    fn(parameter_value<std::tuple_element_t<I, Params>>(call, I - std::min(I, injected))...);
    return std::string("null");
  } else {
    return to_outcome(fn(parameter_value<std::tuple_element_t<I, Params>>(call, I - std::min(I, injected))...));
  }
}

// Whether a handler of type Fn takes the injected values and named arguments of `spec`.
template <typename Fn>
constexpr bool handler_fits(const CommandSignature& spec) {
  using Params = typename callable_traits<Fn>::params;
  return parameters_match(spec, parameter_list<Params>(std::make_index_sequence<std::tuple_size_v<Params>>()));
}

// Adapts a typed handler that fits `spec` (see handler_fits).
template <typename Fn>
CommandHandler adapt_handler(const CommandSignature& spec, Fn fn) {
  using Params = typename callable_traits<Fn>::params;
  constexpr auto indices = std::make_index_sequence<std::tuple_size_v<Params>>();
  const std::size_t injected = spec.injected == Injected::AppAndState ? 2 : spec.injected == Injected::State ? 1 : 0;
  return [fn = std::move(fn), injected](CommandCall& call) mutable {
    return invoke<Fn, Params>(fn, call, injected, indices);
  };
}

}  // namespace command_binding

// Adapts a typed handler to `spec`, checked while the program runs: the way a test puts
// a handler of its own in place (the handlers of the build are checked when they are
// compiled, see command_row.h). A handler whose parameters do not match the command's
// injected values and argument kinds is reported on standard error and the program stops.
template <typename Fn>
CommandHandler bind_handler(const CommandSignature& spec, Fn fn) {
  if (!command_binding::handler_fits<Fn>(spec)) {
    std::fprintf(stderr, "command table: the handler of %.*s does not take its declared arguments\n",
                 static_cast<int>(spec.name.size()), spec.name.data());
    std::abort();
  }
  return command_binding::adapt_handler(spec, std::move(fn));
}

}  // namespace corvanite
