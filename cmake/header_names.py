"""Reads the names a C++ header declares, and the routines a source file defines.

A small scanner, not a compiler: comments, strings and preprocessor lines are dropped, then the
braces are followed so that namespaces, class bodies (with their access sections), enumerations
and function bodies are told apart. It knows what this codebase writes and no more.

declared_names(text) yields (kind, name, owner, line) with kind "type", "routine", "field" or
"property"; owner is the enclosing class or "" at namespace scope. Only public members count.
defined_routines(text) yields (line, qualifier, name) for every routine defined at file scope:
qualifier is "Class" for "Class::Member(" ("" for a free function).
"""
import re

TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|\d[\w.']*|\S")
KEYWORDS = {
    "const", "constexpr", "static", "inline", "virtual", "explicit", "friend", "override", "final",
    "noexcept", "volatile", "mutable", "extern", "return", "operator", "template", "typename",
    "unsigned", "signed", "int", "long", "short", "char", "bool", "void", "double", "float", "auto",
    "decltype", "sizeof", "if", "for", "while", "switch", "new", "delete", "this", "nullptr",
    "true", "false", "default", "consteval", "constinit", "nodiscard", "maybe_unused", "using",
    "namespace", "class", "struct", "union", "enum", "typedef", "public", "private", "protected",
    "std", "size_t",
}
QT_MACROS = {"Q_OBJECT", "Q_GADGET", "signals", "slots", "Q_SIGNALS", "Q_SLOTS"}


def strip_code(text):
    """Blanks comments, string and character literals and preprocessor lines, keeping line breaks."""
    out, i, n = [], 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            while i < n and (text[i] != "\n" or text[i - 1] == "\\"):
                out.append("\n" if text[i] == "\n" else " ")
                i += 1
            continue
        if c == "/" and text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
            continue
        if c == "R" and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                end = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""' + "\n" * text.count("\n", i, end))
                i = end
                continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
            continue
        if c == "\n":
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        out.append(c)
        i += 1
    return "".join(out)


def tokens(text):
    """Yields (line, token) pairs of stripped code."""
    for number, line in enumerate(strip_code(text).split("\n"), 1):
        for m in TOKEN.finditer(line):
            yield number, m.group(0)


def _routine_name(stmt):
    """The routine a declaration names: the identifier before its first top-level '(', or None."""
    depth = 0
    for k, tok in enumerate(stmt):
        if tok in "<[":
            depth += 1
        elif tok in ">]":
            depth = max(0, depth - 1)
        elif tok == "(" and depth == 0:
            if k == 0:
                return None
            if "operator" in stmt[max(0, k - 3):k]:
                return None
            name = stmt[k - 1]
            if not re.match(r"~?[A-Za-z_]\w*$", name) or name in KEYWORDS:
                return None
            if k >= 2 and stmt[k - 2] == "~":
                return None
            if "=" in stmt[:k]:
                return None
            return name
    return None


def _type_after(stmt, keyword):
    """The name a class/struct/enum statement declares, or None."""
    if keyword not in stmt:
        return None
    k = stmt.index(keyword) + 1
    while k < len(stmt) and stmt[k] in ("class", "struct"):
        k += 1
    while k < len(stmt) and stmt[k] == "[":
        k = stmt.index("]", k) + 1 if "]" in stmt[k:] else len(stmt)
    if k < len(stmt) and re.match(r"[A-Za-z_]\w*$", stmt[k]) and stmt[k] not in KEYWORDS:
        return stmt[k]
    return None


def declared_names(text):
    """Yields (kind, name, owner, line) for what a header declares publicly."""
    scopes = []          # [kind, name, access]
    stmt, stmt_line = [], 0
    skip_depth = 0       # inside a function body or initializer: only braces count
    toks = list(tokens(text))
    i = 0

    def public():
        return all(s[2] == "public" for s in scopes if s[0] == "class")

    def owner():
        for s in reversed(scopes):
            if s[0] == "class":
                return s[1]
        return ""

    def in_enum():
        return bool(scopes) and scopes[-1][0] == "enum"

    def finish(statement, line):
        if not statement or in_enum() or not public():
            return
        head = statement[0]
        if head == "template":
            depth, k = 0, 1
            while k < len(statement):
                if statement[k] == "<":
                    depth += 1
                elif statement[k] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                k += 1
            statement = statement[k + 1:]
            if not statement:
                return
            head = statement[0]
        if head == "using" and len(statement) > 2 and statement[2] == "=":
            yield "type", statement[1], owner(), line
            return
        if head in ("using", "friend", "static_assert", "namespace"):
            return
        if head == "typedef":
            names = [t for t in statement if re.match(r"[A-Za-z_]\w*$", t)]
            if names:
                yield "type", names[-1], owner(), line
            return
        if head in ("class", "struct", "union", "enum") and "(" not in statement:
            return       # a forward declaration, or a variable of an anonymous type
        name = _routine_name(statement)
        if name:
            kind = "property" if name.endswith("_p") else "routine"
            yield kind, name, owner(), line
            return
        if owner() and "(" not in statement:
            body = statement[:statement.index("=")] if "=" in statement else statement
            body = [t for t in body if t != "{"]
            for k, tok in enumerate(body):
                if tok == "," or k == len(body) - 1:
                    cand = body[k - 1] if tok == "," else tok
                    if re.match(r"[A-Za-z_]\w*$", cand) and cand not in KEYWORDS and k > 0:
                        yield "field", cand, owner(), line

    while i < len(toks):
        line, tok = toks[i]
        i += 1
        if skip_depth:
            if tok == "{":
                skip_depth += 1
            elif tok == "}":
                skip_depth -= 1
            continue
        if tok in QT_MACROS:
            continue
        if tok in ("public", "private", "protected") and scopes and scopes[-1][0] == "class":
            j = i
            while j < len(toks) and toks[j][1] in QT_MACROS:
                j += 1
            if j < len(toks) and toks[j][1] == ":":
                scopes[-1][2] = tok
                i = j + 1
                continue
        if tok in ("signals", "Q_SIGNALS"):
            continue
        if not stmt:
            stmt_line = line
        if tok == "{":
            if in_enum():
                skip_depth = 1
                continue
            if "namespace" in stmt and "(" not in stmt:
                scopes.append(["namespace", stmt[-1] if len(stmt) > 1 else "", "public"])
                stmt = []
                continue
            head = [t for t in stmt if t not in ("template",)]
            kw = next((t for t in head if t in ("class", "struct", "union", "enum")), None)
            if kw and "(" not in stmt and "=" not in stmt:
                name = _type_after(stmt, kw)
                if name and public():
                    yield "type", name, owner(), stmt_line
                if kw == "enum":
                    scopes.append(["enum", name or "", "public"])
                else:
                    scopes.append(["class", name or "", "private" if kw == "class" else "public"])
                stmt = []
                continue
            if "(" in stmt and "=" not in stmt[:stmt.index("(")]:
                yield from finish(stmt, stmt_line)
                stmt = []
                skip_depth = 1
                continue
            # a brace initializer: skip it, the statement ends at its ';'
            skip_depth = 1
            stmt.append("{")
            continue
        if tok == "}":
            if scopes:
                scopes.pop()
            stmt = []
            continue
        if tok == ";":
            if not in_enum():
                yield from finish(stmt, stmt_line)
            stmt = []
            continue
        if tok == ":" and stmt and stmt[0] in ("public", "private", "protected"):
            stmt = []
            continue
        stmt.append(tok)


DEFINITION = re.compile(
    r"^(?!\s)(?!return\b|if\b|else\b|using\b|namespace\b|case\b)"
    r"(?:[\w:<>,*&\s]*?[\s*&])?((?:\w+(?:<[^<>()]*>)?::)+)(~?\w+)\s*\(")
FREE_DEFINITION = re.compile(r"^(?!\s)(?!return\b|if\b|else\b|using\b|static\b)"
                             r"[\w:<>,*&\s]*?[\s*&]+(\w+)\s*\(")


def defined_routines(text):
    """Yields (line, qualifier, name) for the routines a source file defines at file scope.

    A definition starts at the first column; the lines until its opening brace must not end the
    statement with ';' (that is a declaration or a call). Free functions inside an unnamed
    namespace or declared static are local helpers and are not yielded.
    """
    lines = strip_code(text).split("\n")
    # Follow the braces: file scope is depth 0 or inside namespaces only.
    depth_kinds = []     # per open brace: "ns-anon", "ns", or "other"
    for number, line in enumerate(lines, 1):
        at_file_scope = all(k.startswith("ns") for k in depth_kinds)
        in_anon = "ns-anon" in depth_kinds
        if at_file_scope and line and not line[0].isspace():
            m = DEFINITION.match(line)
            if m and _is_definition(lines, number):
                qual = m.group(1).rstrip(":").split("::")[-1]
                qual = re.sub(r"<.*", "", qual)
                yield number, qual, m.group(2)
            elif not in_anon:
                f = FREE_DEFINITION.match(line)
                if f and f.group(1) not in KEYWORDS and _is_definition(lines, number):
                    yield number, "", f.group(1)
        for m in re.finditer(r"namespace\s*(\w*)\s*\{|[{}]", line):
            tok = m.group(0)
            if tok == "}":
                if depth_kinds:
                    depth_kinds.pop()
            elif tok.startswith("namespace"):
                depth_kinds.append("ns" if m.group(1) else "ns-anon")
            else:
                depth_kinds.append("other")


def _is_definition(lines, number):
    """True when the text from this line on reaches '{' before ';' (a body, not a declaration)."""
    text = "\n".join(lines[number - 1:number + 12])
    brace, semi = text.find("{"), text.find(";")
    return brace >= 0 and (semi < 0 or brace < semi)
