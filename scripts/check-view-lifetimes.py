#!/usr/bin/env python3
"""Lists the places in the back end where a view (std::string_view, std::span, a
vector of views, JsonView) is made of an object that dies at the end of the
statement: a range-for over part of a temporary (`for (x : f().items)`, a view
function of a temporary: `for (line : split_non_empty(run(...).value_or(""), '\\n'))`),
or a view named after a temporary (`std::string_view v = f().text;`).

The rule it checks: what a view is made of is a named object, or a view of one. A
view function is one declared in src/ that returns a view and takes a view or a
reference among its parameters (split_non_empty, trim_white_space, ...); whatever
else is called inside what it is given, or after a call's result, makes the
statement one to rewrite with the object held in a variable of its own.

Usage: check-view-lifetimes.py SRC_DIR: exit status 1, and one line per place
("file:line: ..."), when it finds any. check-view-lifetimes.py --cases DIR: the
checker's own cases, whose lines ending in "// flagged" must be exactly those found.
"""
import pathlib
import re
import sys

VIEW_TYPE = r"(?:std::string_view|std::span<[^;{}()]*>|std::vector<std::string_view>|std::optional<std::string_view>|JsonView)"
DECLARATION = re.compile(r"(?:^|[\s(,])" + VIEW_TYPE + r"\s+(?:[A-Za-z_][\w:]*::)?([a-z_]\w*)\s*\(")
BORROWING_PARAMETER = re.compile(r"string_view|std::string\s*&|span<|JsonView|Request\s*&|vector<[^>]*>\s*&")
IDENTIFIER_CHAIN = re.compile(r"^[*&]?\s*[A-Za-z_][\w]*(?:\s*(?:\.|->|::)\s*[A-Za-z_]\w*|\s*\[[^\[\]]*\])*$")


def strip_comments_and_strings(text):
    """The source with comments removed and the contents of string and character
    literals replaced by blanks, keeping line breaks so that lines still count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            open_paren = text.find("(", i)
            delimiter = text[i + 2:open_paren]
            j = text.find(")" + delimiter + '"', open_paren)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching_paren(text, at, step=1):
    """Where the bracket at `at` is closed (or, with step -1, opened); -1 when never."""
    opening, closing = ("([{", ")]}") if step > 0 else (")]}", "([{")
    depth = 0
    for k in range(at, len(text) if step > 0 else -1, step):
        if text[k] in opening:
            depth += 1
        elif text[k] in closing:
            depth -= 1
            if depth == 0:
                return k
    return -1


def split_top_level(text, separator):
    parts, depth, start = [], 0, 0
    for k, ch in enumerate(text):
        if ch in "([{<" and not (ch == "<" and text[k - 1:k + 1] == "<<"):
            depth += ch != "<"
        elif ch in ")]}":
            depth -= 1
        elif ch == separator and depth == 0:
            parts.append(text[start:k])
            start = k + 1
    parts.append(text[start:])
    return parts


# Methods whose result views the object they are called on (or is a plain number).
VIEW_METHODS = {"substr", "first", "last", "subspan", "data", "c_str", "begin", "end", "member", "root",
                "column_text_view", "size", "length", "find", "rfind", "empty"}
PARAMETER_LIST = re.compile(r"^\s*\)?\s*(?:const)?\s*$|^(?:const\s+)?[A-Za-z_][\w:<>]*[\s&*]+[a-z_]\w*\s*(?:,|$|=)")


def opens_block(text, at):
    """Whether the brace at `at` opens a block (a body, a namespace, a class) rather
    than a braced initialiser, which stays part of its statement."""
    before = text[:at].rstrip()
    if not before or before[-1] in ");{}]":
        return True
    word = re.search(r"(\w+)$", before)
    if word and word.group(1) in ("else", "do", "try", "const", "override", "noexcept", "mutable", "final"):
        return True
    line_start = before.rfind("\n") + 1
    return bool(re.match(r"\s*(?:namespace|class|struct|enum|union|template|extern)\b", before[line_start:]))


def split_top_level_at(text, pattern):
    """The pieces of `text` between matches of `pattern` outside brackets."""
    pieces, depth, start, k = [], 0, 0, 0
    while k < len(text):
        ch = text[k]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif depth == 0:
            match = pattern.match(text, k)
            if match:
                pieces.append(text[start:k])
                start = k = match.end()
                continue
        k += 1
    pieces.append(text[start:])
    return pieces


class Checker:
    def __init__(self, view_functions, static_views):
        self.view_functions = view_functions
        self.static_views = static_views

    def held(self, expression):
        """Whether nothing the value of the expression views dies at the end of its
        statement: it is a named object, a literal, or a view function's or view
        method's view of such."""
        e = expression.strip()
        while e.startswith("(") and matching_paren(e, 0) == len(e) - 1:
            e = e[1:-1].strip()
        if re.fullmatch(r"(?:\s*(?:\w*\"\"|''))+", e) or re.fullmatch(r"[-+]?[\d.]+\w*", e) or e in ("", "nullptr"):
            return True
        if IDENTIFIER_CHAIN.match(e):
            return True
        braced = re.fullmatch(r"([\w:<>, ]*)(\{.*\})", e, re.S)
        if braced and matching_paren(braced.group(2), 0) == len(braced.group(2)) - 1:
            return all(self.held(a) for a in split_top_level(braced.group(2)[1:-1], ","))
        for wrapper in ("std::move(", "std::as_const(", "CORVANITE_TRY(", "static_cast<"):
            if e.startswith(wrapper) and e.endswith(")"):
                return self.held(e[e.index("(", len(wrapper) - 1) + 1:-1])
        ternary = split_top_level(e, "?")
        if len(ternary) == 2:
            branches = re.split(r"(?<!:):(?!:)", ternary[1], maxsplit=1)
            return len(branches) == 2 and all(self.held(b) for b in branches)
        terms = split_top_level_at(e, re.compile(r"\s(?:[-+*/]|==|!=|<|>|<=|>=|&&|\|\|)\s"))
        if len(terms) > 1:
            # Text joined to a literal is a new string; arithmetic on names is a pointer's or a number's.
            return not any(re.fullmatch(r'\w*""', t.strip()) for t in terms) and all(self.held(t) for t in terms)
        call = re.fullmatch(r"([A-Za-z_][\w:]*(?:<[^()]*>)?)\s*(\(.*\))", e, re.S)
        if call and matching_paren(call.group(2), 0) == len(call.group(2)) - 1:
            name = call.group(1).split("<")[0]
            short = name.split("::")[-1]
            if short in self.static_views and short not in self.view_functions:
                return True
            if short in self.view_functions or short in VIEW_METHODS or name in ("std::string_view", "std::span"):
                return all(self.held(a) for a in split_top_level(call.group(2)[1:-1], ","))
            return False
        # receiver . method ( arguments ), the last call of a chain.
        if e.endswith(")"):
            open_at = self.opening_of_last_call(e)
            if open_at > 0:
                head = e[:open_at].rstrip()
                method = re.search(r"(\.|->)\s*([A-Za-z_]\w*)$", head)
                if method:
                    receiver = head[:method.start()]
                    arguments = split_top_level(e[open_at + 1:-1], ",")
                    return (method.group(2) in VIEW_METHODS | self.view_functions and self.held(receiver)
                            and all(self.held(a) for a in arguments))
        member = re.fullmatch(r"(.+\))\s*(?:\.|->)\s*[A-Za-z_]\w*", e, re.S)
        if member:
            return False  # a member of a call's result
        return False

    @staticmethod
    def opening_of_last_call(e):
        return matching_paren(e, len(e) - 1, -1)

    def places(self, statement):
        """What is wrong in one statement, as texts."""
        found = []
        for match in re.finditer(r"\bfor\s*\(", statement):
            close = matching_paren(statement, match.end() - 1)
            if close < 0:
                continue
            header = statement[match.end():close]
            parts = re.split(r"(?<!:):(?!:)", header, maxsplit=1)
            if len(parts) == 2 and ";" not in header:
                found += self.range_problems(parts[1].strip())
        declaration = re.match(r"^(?:const\s+)?(?:static\s+)?(?:constexpr\s+)?(" + VIEW_TYPE +
                               r"|auto)\s*&?\s*([a-z_]\w*)\s*(=|\(|\{)(.*)$", statement.strip(), re.S)
        if declaration:
            kind, name, opener, rest = declaration.groups()
            value = rest.strip()
            if opener in "({":
                closer = ")}"[opener == "{"]
                if opener == "(" and (PARAMETER_LIST.match(value) or not value.endswith(closer) or
                                      PARAMETER_LIST.match(value[:-1])):
                    return found  # a function's declaration, not a variable's
                # Constructor arguments: each must be held.
                arguments = split_top_level(value[:-1] if value.endswith(closer) else value, ",")
                if not all(self.held(a) for a in arguments):
                    found.append(f"`{name}` views what dies at the end of its statement: {value}")
                return found
            if kind == "auto":
                call = re.match(r"([A-Za-z_][\w:]*)\s*\(", value)
                if not (call and call.group(1).split("::")[-1] in self.view_functions):
                    return found
            if not self.held(value):
                found.append(f"`{name}` views what dies at the end of its statement: {value}")
        return found

    def range_problems(self, e):
        """The range's own value lives through the loop; what it views or is part of
        must be held."""
        if self.held(e):
            return []
        call = re.fullmatch(r"([A-Za-z_][\w:]*(?:<[^()]*>)?)\s*(\(.*\))", e, re.S)
        if call and matching_paren(call.group(2), 0) == len(call.group(2)) - 1:
            if call.group(1).split("<")[0].split("::")[-1] in self.view_functions:
                return [f"the range views a temporary: {e}"]
            return []  # a container returned by value
        receiver = e
        if e.endswith(")"):
            open_at = self.opening_of_last_call(e)
            method = re.search(r"(\.|->)\s*([A-Za-z_]\w*)$", e[:open_at].rstrip()) if open_at > 0 else None
            if method:
                receiver = e[:open_at].rstrip()[:method.start()]
        else:
            member = re.search(r"(\.|->)\s*[A-Za-z_]\w*$", e)
            receiver = e[:member.start()] if member else e
        if receiver.startswith("*"):
            receiver = receiver[1:]
        if receiver != e and self.held(receiver):
            return []  # a method's result or a member of a named object
        return [f"the range is part of a temporary: {e}"]


def places_in(src):
    """Every place found under `src`, as (file, line, text)."""
    files = sorted(p for p in src.rglob("*") if p.suffix in (".cc", ".h"))
    texts = {p: strip_comments_and_strings(p.read_text(encoding="utf-8", errors="replace")) for p in files}
    view_functions, static_views = set(), set()
    for text in texts.values():
        for match in DECLARATION.finditer(text):
            close = matching_paren(text, match.end() - 1)
            parameters = text[match.end():close] if close > 0 else ""
            (view_functions if BORROWING_PARAMETER.search(parameters) else static_views).add(match.group(1))
    checker = Checker(view_functions, static_views - view_functions)
    found = []
    for path, text in texts.items():
        start, braces = 0, []
        for k, ch in enumerate(text):
            if ch == "{":
                braces.append(opens_block(text, k))
                if not braces[-1]:
                    continue
            elif ch == "}":
                if braces and not braces.pop():
                    continue
            elif ch != ";" or (braces and not braces[-1]):
                continue
            statement = text[start:k]
            line = text.count("\n", 0, start + len(statement) - len(statement.lstrip())) + 1
            for problem in checker.places(" ".join(statement.split())):
                found.append((path, line, problem))
            start = k + 1
    return found


def main():
    if sys.argv[1] == "--cases":
        # The checker's own cases: exactly the lines marked "// flagged" are found.
        cases = pathlib.Path(sys.argv[2])
        marked = {(p, n) for p in cases.rglob("*.cc")
                  for n, text in enumerate(p.read_text().splitlines(), 1) if text.rstrip().endswith("// flagged")}
        found = {(p, n) for p, n, _ in places_in(cases)}
        for p, n in sorted(marked - found):
            print(f"{p}:{n}: not found")
        for p, n in sorted(found - marked):
            print(f"{p}:{n}: found, but not marked")
        return 0 if marked == found else 1
    src = pathlib.Path(sys.argv[1])
    found = places_in(src)
    for path, line, problem in found:
        print(f"{path.relative_to(src)}:{line}: {problem}")
    if found:
        print("Hold what a view is made of in a variable of its own: the temporary dies at the end of the statement.",
              file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
