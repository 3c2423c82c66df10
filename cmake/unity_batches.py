#!/usr/bin/env python3
"""Groups one target's C++ files into unity batches whose files cannot change each other's meaning.

In a unity batch the files are compiled as one, so everything a file declares at namespace scope
is seen by the files after it. Names that are public already meet at link time; the ones that can
change meaning silently are each file's own: what it keeps in an anonymous namespace or declares
static. Two files share a batch only when neither's own names meet a name the other declares or
sees through the project headers it includes (a same-named helper with other parameters would
quietly become an overload). The same holds for a namespace-scope function a file adds beyond
what its project headers declare, against the names the other file declares. Using-directives
and using-declarations stay in force too: a file joins a batch only when what the batch would
then open on each of its files, beyond what that file opens itself, is no name the file's code
writes or a function its headers call. A using-directive of a namespace from outside the project
(std, testing, Qt's) may open any name: it keeps apart every file whose code uses a name the
project declares, unless that file opens the namespace too; one of literal operators only
(std::chrono_literals) opens nothing code writes. A file that defines a macro is compiled alone.

    unity_batches.py [--ctags PROGRAM] --root <project source dir> [--max-files N] [--max-lines N]
                     <file.cpp>...

Prints one line per batch of two or more files: the files, separated by '|'. Files left out are
compiled on their own. Reads the declarations with Universal Ctags; fails (and batches nothing)
without it.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys

NAME_KINDS = {"function", "prototype", "variable", "externvar", "class", "struct", "union",
              "enum", "enumerator", "typedef", "alias"}
# Test macros that ctags reads as functions.
MACRO_CALLS = re.compile(r"^[A-Z][A-Z0-9_]*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
USING = re.compile(r"\busing\s+namespace\s+([\w:]+)\s*;")
USING_NAME = re.compile(r"\busing\s+((?:\w+::)*\w+)::(\w+)\s*;")
IDENTIFIER = re.compile(r"\b[A-Za-z_]\w*\b")
# Comments and string and character literals, which name nothing.
STRIP = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
FUNCTION_KINDS = {"function", "prototype"}
# The last part of a namespace that holds only literal operators (std::chrono_literals,
# std::literals, Qt::StringLiterals): opening it opens no name code can write.
LITERALS = re.compile(r"(?i)literals$")
TYPE_WORDS = {"auto", "bool", "char", "char8_t", "char16_t", "char32_t", "const", "double", "float",
              "int", "long", "short", "signed", "unsigned", "void", "volatile", "wchar_t"}


CTAGS = "ctags"


def ctags(files):
    if not files:
        return []
    out = subprocess.run(
        [CTAGS, "--output-format=json", "--fields=+KZfS", "--kinds-C++=+px", "--languages=C++",
         "--language-force=C++", "-f", "-", *files],
        check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def entity(tag):
    """What a name stands for: an alias is its target (two aliases of one type are one)."""
    if tag.get("kind") in ("typedef", "alias") and tag.get("typeref"):
        return ("alias", tag["typeref"])
    return ("ns", tag.get("scope", ""))


def parameters(signature):
    """A signature's parameter types, spelled alike however qualified, named or defaulted.

    Spellings that still differ only keep files apart."""
    inner = signature[signature.find("(") + 1:signature.rfind(")")]
    found, depth, current = [], 0, ""
    for char in inner:
        depth += char in "<([{"
        depth -= char in ">)]}"
        if char == "," and depth == 0:
            found.append(current)
            current = ""
        else:
            current += char
    found.append(current)
    spelled = []
    for parameter in found:
        tokens = re.findall(r"\w+|::|\S", parameter.split("=")[0])
        kept = [t for i, t in enumerate(tokens)
                if t != "::" and (i + 1 == len(tokens) or tokens[i + 1] != "::")]
        if len(kept) > 1 and IDENTIFIER.fullmatch(kept[-1]) and kept[-1] not in TYPE_WORDS:
            kept.pop()
        spelled.append(" ".join(kept))
    return tuple(spelled)


def function_key(tag):
    return tag.get("scope", ""), tag["name"], parameters(tag.get("signature", "()"))


def namespace_level(tag):
    """The tag is declared in a namespace (or at file scope), not inside a class or function."""
    kind = tag.get("scopeKind")
    if kind is None or kind == "namespace":
        return True
    # Enumerators of an unscoped enum land in the enclosing namespace.
    return kind == "enum"


def is_own(tag):
    """The name is the file's own: anonymous namespace or static."""
    scope = tag.get("scope", "")
    return any(part.startswith("__anon") for part in scope.split("::")) or tag.get("file", False)


def project_headers(root):
    headers = {}
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        for name in names:
            if name.endswith((".h", ".hpp")):
                path = os.path.join(folder, name)
                headers.setdefault(name, []).append(path)
    return headers


def included(path, headers, cache):
    """Project headers a file includes, directly or through other project headers."""
    seen = set()
    todo = [path]
    while todo:
        current = todo.pop()
        if current in cache:
            found = cache[current]
        else:
            try:
                text = open(current, encoding="utf-8", errors="replace").read()
            except OSError:
                text = ""
            found = set()
            for spelled in INCLUDE.findall(text):
                for candidate in headers.get(os.path.basename(spelled), []):
                    if candidate.replace(os.sep, "/").endswith(spelled):
                        found.add(candidate)
            cache[current] = found
        for header in found - seen:
            seen.add(header)
            todo.append(header)
    return seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctags", default="ctags")
    parser.add_argument("--root", required=True)
    parser.add_argument("--max-files", type=int, default=8)
    parser.add_argument("--max-lines", type=int, default=6000)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    global CTAGS
    CTAGS = args.ctags
    if len(args.files) < 2:
        return 0

    files = sorted(set(os.path.abspath(f) for f in args.files))
    headers = project_headers(os.path.abspath(args.root))
    cache = {}
    includes = {f: included(f, headers, cache) for f in files}

    own = {f: set() for f in files}
    public = {f: set() for f in files}  # not own namespace-scope functions: (scope, name, types)
    declared = {f: set() for f in files}
    declarations_of = {f: collections.Counter() for f in files}
    namespaces = set()
    alone = set()
    for tag in ctags(files):
        path = os.path.abspath(tag["path"])
        if tag.get("kind") == "macro":
            alone.add(path)
            continue
        if tag.get("kind") == "namespace":
            namespaces.add("::".join(filter(None, [tag.get("scope"), tag["name"]])))
            continue
        if tag.get("kind") not in NAME_KINDS or not namespace_level(tag):
            continue
        name = tag["name"]
        if MACRO_CALLS.match(name):
            continue
        declared[path].add(name)
        declarations_of[path][name] += 1
        if is_own(tag):
            own[path].add(name)
        elif tag["kind"] in FUNCTION_KINDS:
            public[path].add(function_key(tag))

    header_names = {}
    header_functions = {}
    header_scoped = {}  # header -> namespace -> (name, entity) it declares there
    for tag in ctags(sorted(set().union(*includes.values()))):
        if tag.get("kind") in FUNCTION_KINDS and namespace_level(tag):
            header_functions.setdefault(os.path.abspath(tag["path"]), set()).add(function_key(tag))
        if tag.get("kind") == "namespace":
            namespaces.add("::".join(filter(None, [tag.get("scope"), tag["name"]])))
        if tag.get("kind") in NAME_KINDS and namespace_level(tag):
            path = os.path.abspath(tag["path"])
            header_names.setdefault(path, set()).add(tag["name"])
            if tag.get("scopeKind") == "namespace":
                header_scoped.setdefault(path, {}).setdefault(tag["scope"], set()).add(
                    (tag["name"], entity(tag)))
    # A function a file defines as its project headers declare it is theirs: every file that
    # includes them sees it anyway. Any other is the file's addition to its namespace.
    public = {f: {name for _, name, _ in keys - set().union(
                      *(header_functions.get(h, set()) for h in includes[f]))}
              for f, keys in public.items()}
    sees = {f: declared[f].union(*(header_names.get(h, set()) for h in includes[f]))
            for f in files}

    def text_of(path):
        with open(path, encoding="utf-8", errors="replace") as source:
            return source.read()

    # A using-directive or using-declaration stays in force for the rest of the batch. A file's
    # using-directive opens its namespace with every name the batch's headers declare there, not
    # only its own headers'. A later file's own code may name what is opened. The code of a
    # header it includes meets it where it calls a function: through a using-declaration at global
    # scope from anywhere (argument-dependent lookup finds it for arguments of global types, such
    # as Qt's), through a using-directive only where the header's namespaces declare no such name
    # (ordinary lookup stops at the first scope that has it).
    directives, declarations, scoped = {}, {}, {}
    for f in files:
        directives[f], declarations[f], scoped[f] = set(), set(), {}
        for source in [f, *includes[f]]:
            text = text_of(source)
            directives[f].update(spelled.strip(":") for spelled in USING.findall(text))
            declarations[f].update((name, ("ns", spelled.strip(":")))
                                   for spelled, name in USING_NAME.findall(text))
        for h in includes[f]:
            for scope, names in header_scoped.get(h, {}).items():
                scoped[f].setdefault(scope, set()).update(names)

    def opened_by(spelled, files_of_batch):
        found = set()
        for f in files_of_batch:
            for scope, names in scoped[f].items():
                if any(scope == d or scope.endswith("::" + d) for d in spelled):
                    found |= names
        return found

    def outside(spelled):
        """A namespace of the libraries the project uses (std, testing, Qt's), which no project
        file declares: what it holds is not read here, so it may be any name. The project may
        add to std only specialisations, so std stays outside even then."""
        return (spelled.split("::")[0] == "std"
                or not any(n == spelled or n.endswith("::" + spelled) for n in namespaces))

    # The namespaces from outside the project each file opens (through its headers too).
    unknown = {f: {d for d in directives[f]
                   if outside(d) and not LITERALS.search(d.split("::")[-1])} for f in files}
    alone_opens = {f: opened_by(directives[f], [f]) for f in files}
    written = {f: collections.Counter(IDENTIFIER.findall(STRIP.sub(" ", text_of(f))))
               for f in files}
    writes = {f: set(written[f]) for f in files}
    # Names a file's code writes beyond declaring them, that the project declares where the file
    # sees them: a namespace opened from outside the project can bring an overload or a namesake
    # of any of them. (A name the project does not declare comes from those libraries
    # themselves, or is a local or a member, which no using-directive changes.)
    uses = {f: {n for n in sees[f] if written[f][n] > declarations_of[f][n]} for f in files}
    calls = {f: set().union(*(set(IDENTIFIER.findall(STRIP.sub(" ", text_of(h))))
                              for h in includes[f])) for f in files}
    functions = {tag["name"] for tag in ctags(sorted(set().union(*includes.values())) + files)
                 if tag.get("kind") in FUNCTION_KINDS and namespace_level(tag)}

    def meets(directive, declaration, opened, b):
        """Whether b's code or its headers' code would meet names the batch opens on it."""
        # A namespace from outside the project opens whatever it holds: any name b uses.
        if opened - unknown[b] and uses[b]:
            return True
        directive = directive - alone_opens[b] - declarations[b]
        declaration = declaration - alone_opens[b] - declarations[b]
        for name, _ in directive | declaration:
            if name in writes[b]:
                return True
        for name, _ in declaration:
            if name in functions and name in calls[b]:
                return True
        for name, _ in directive:
            if name in functions and name in calls[b] and name not in sees[b]:
                return True
        return False

    def fits(f, batch):
        if any(own[f] & sees[g] or own[g] & sees[f] for g in batch):
            return False
        # A function one file adds to a namespace and a name another declares there become
        # overloads of each other once batched: a call of the name in either may then bind to
        # the other's (pad(5) to a pad(int) where it meant its own pad(long)).
        if any(public[f] & declared[g] or public[g] & declared[f] for g in batch):
            return False
        members = [*batch, f]
        directive = opened_by(set().union(*(directives[g] for g in members)), members)
        declaration = set().union(*(declarations[g] for g in members))
        opened = set().union(*(unknown[g] for g in members))
        return not any(meets(directive, declaration, opened, g) for g in members)

    lines = {}
    for f in files:
        with open(f, encoding="utf-8", errors="replace") as source:
            lines[f] = sum(1 for _ in source)

    batches = []
    for f in files:
        if f in alone:
            continue
        for batch in batches:
            if (len(batch) < args.max_files
                    and sum(lines[g] for g in batch) + lines[f] <= args.max_lines
                    and fits(f, batch)):
                batch.append(f)
                break
        else:
            batches.append([f])
    for batch in batches:
        if len(batch) > 1:
            print("|".join(batch))
    return 0


if __name__ == "__main__":
    sys.exit(main())
