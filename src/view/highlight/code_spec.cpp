/*
 * Holds the word lists and comment marks of sixteen programming languages as constant tables and
 * answers lookups on them. code_language_spec turns a Language into its row of kSpecs, whose spans
 * point at the arrays above it; literals, shell builtins and PowerShell operators stand outside
 * the rows and have functions of their own. word_in_sorted_list is a binary search, so a list
 * handed to it must be in byte order. code_line_marker_match instead walks the markers of one row
 * in turn and needs no order. The tables live as long as the program, so the returned pointers and
 * spans need no freeing.
 */
#include "view/highlight/code_spec.h"

#include <algorithm>
#include <array>
#include <string>

#include "view/highlight/span.h"

namespace quorvel {

namespace {

using SV = std::string_view;

// Openers are arrays even when they hold one mark, because a row takes a span of them and PHP has
// two. This one serves ten rows and kHash four, so an edit reaches all of those languages at once.
constexpr SV kSlashSlash[] = {"//"};
constexpr SV kHash[] = {"#"};
// The attribute mark #[ begins with the same byte as the second opener, so a scanner has to look
// at the next byte to tell them apart.
constexpr SV kPhpLine[] = {"//", "#"};
// Lua's block opener --[[ begins with this mark too, so a scanner must try the longer one first or
// it would see a line comment.
constexpr SV kDashDash[] = {"--"};

// ---- C ----
constexpr SV kCKeywords[] = {
    "_Alignas", "_Alignof", "_Atomic", "_Generic", "_Noreturn", "_Static_assert", "_Thread_local", "alignas",
    "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "break", "case", "catch", "class", "co_await",
    "co_return", "co_yield", "compl", "concept", "const", "const_cast", "consteval", "constexpr", "constinit",
    "continue", "decltype", "default", "delete", "do", "dynamic_cast", "else", "enum", "explicit", "export",
    "extern", "false", "final", "for", "friend", "goto", "if", "inline", "mutable", "namespace", "new", "noexcept",
    "not", "not_eq", "nullptr", "operator", "or", "or_eq", "override", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "restrict", "return", "sizeof", "static", "static_assert", "static_cast",
    "struct", "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "using", "virtual", "volatile", "while", "xor", "xor_eq"};
// The entries are single words with no std:: before them. Byte order is not numeric order: int16_t
// comes before int8_t, and capitals come before the underscore, which comes before small letters,
// hence FILE, _Bool, array.
constexpr SV kCTypes[] = {
    "FILE", "_Bool", "_Complex", "array", "bool", "char", "char16_t", "char32_t", "char8_t", "double", "float",
    "int", "int16_t", "int32_t", "int64_t", "int8_t", "intptr_t", "long", "map", "optional", "pair", "ptrdiff_t",
    "set", "shared_ptr", "short", "signed", "size_t", "ssize_t", "string", "uint16_t", "uint32_t", "uint64_t",
    "uint8_t", "uintptr_t", "unique_ptr", "unordered_map", "unordered_set", "unsigned", "vector", "void", "wchar_t",
    "wstring"};
// A name can follow each of these, as in struct Node or new Node. The words are in kCKeywords as
// well, so this list adds a property to a keyword and does not replace its entry there.
constexpr SV kCTypeIntro[] = {"class", "enum", "namespace", "new", "struct", "typename", "union"};
// Markers are compared with the start of a text, so they may hold bytes that no word has, such as
// #. Having #if before #ifdef does no harm: for the text #ifdef X the first is refused because d
// follows it, and the walk goes on to the second.
constexpr SV kCMarkers[] = {"#define", "#if", "#ifdef", "#ifndef", "#include", "#pragma", "bool", "char", "class",
                            "const", "double", "enum", "extern", "float", "inline", "int", "long", "namespace",
                            "static", "struct", "template", "typedef", "union", "unsigned", "using", "void"};

// ---- C# ----
constexpr SV kCsKeywords[] = {
    "abstract", "and", "as", "async", "await", "base", "break", "case", "catch", "checked", "class", "const",
    "continue", "default", "delegate", "do", "dynamic", "else", "enum", "event", "explicit", "extern", "false",
    "finally", "fixed", "for", "foreach", "get", "goto", "if", "implicit", "in", "init", "interface", "internal",
    "is", "lock", "nameof", "namespace", "new", "not", "null", "operator", "or", "out", "override", "params",
    "partial", "private", "protected", "public", "readonly", "record", "ref", "required", "return", "sealed", "set",
    "sizeof", "stackalloc", "static", "struct", "switch", "this", "throw", "true", "try", "typeof", "unchecked",
    "unsafe", "using", "var", "virtual", "volatile", "when", "where", "while", "with", "yield"};
// The built-in type names stand here and not in kCsKeywords, while var and dynamic are in the
// keywords and not here. Keep a word in one of the two, or its kind depends on which list is asked
// first.
constexpr SV kCsTypes[] = {"bool", "byte", "char", "decimal", "double", "float", "int", "long", "nint",
                           "nuint", "object", "sbyte", "short", "string", "uint", "ulong", "ushort", "void"};
constexpr SV kCsTypeIntro[] = {"class", "enum", "interface", "namespace", "new", "record", "struct"};
constexpr SV kCsMarkers[] = {"#region", "abstract", "class", "enum", "interface", "internal", "namespace",
                             "partial", "public", "record", "sealed", "static", "struct", "using"};

// ---- Java ----
constexpr SV kJavaKeywords[] = {
    "abstract", "assert", "break", "case", "catch", "class", "const", "continue", "default", "do", "else", "enum",
    "extends", "false", "final", "finally", "for", "goto", "if", "implements", "import", "instanceof", "interface",
    "native", "new", "null", "package", "permits", "private", "protected", "public", "record", "return", "sealed",
    "static", "strictfp", "super", "switch", "synchronized", "this", "throw", "throws", "transient", "true", "try",
    "var", "volatile", "when", "while", "yield"};
// The eight primitive types and void. Class names such as String are not listed.
constexpr SV kJavaTypes[] = {"boolean", "byte", "char", "double", "float", "int", "long", "short", "void"};
// extends and implements belong here because a type name follows them too, as in class A extends
// B.
constexpr SV kJavaTypeIntro[] = {"class", "enum", "extends", "implements", "interface", "new", "record"};
// The lone @ stands for any annotation: it does not end in a word byte, so code_line_marker_match
// accepts it whatever comes next, as in @Override.
constexpr SV kJavaMarkers[] = {"@", "abstract", "class", "enum", "final", "import", "interface", "package",
                               "public", "record"};

// ---- JavaScript and TypeScript ----
constexpr SV kJsKeywords[] = {
    "Infinity", "NaN", "as", "async", "await", "break", "case", "catch", "class", "const", "continue", "debugger",
    "default", "delete", "do", "else", "export", "extends", "false", "finally", "for", "from", "function", "if",
    "import", "in", "instanceof", "let", "new", "null", "of", "return", "static", "super", "switch", "this",
    "throw", "true", "try", "typeof", "undefined", "var", "void", "while", "with", "yield"};
// JavaScript has no list of type names, so its row passes none in that place and these words are
// its one source of type hints.
constexpr SV kJsTypeIntro[] = {"class", "extends", "new"};
// Four rows share this list: JavaScript, TypeScript, the shell and Lua. A word meant for one of
// them needs a new array, or the other three get it as well.
constexpr SV kFunctionWord[] = {"function"};
// JavaScript and TypeScript both use these markers, so a line that starts with interface or
// declare matches under either language.
constexpr SV kScriptMarkers[] = {"@", "abstract", "async", "class", "const", "declare", "enum", "export",
                                 "function", "import", "interface", "let", "namespace", "type", "var"};
constexpr SV kTsKeywords[] = {
    "Infinity", "NaN", "abstract", "as", "asserts", "async", "await", "break", "case", "catch", "class", "const",
    "continue", "debugger", "declare", "default", "delete", "do", "else", "enum", "export", "extends", "false",
    "finally", "for", "from", "function", "if", "implements", "import", "in", "infer", "instanceof", "interface",
    "is", "keyof", "let", "module", "namespace", "new", "null", "of", "override", "private", "protected", "public",
    "readonly", "return", "satisfies", "static", "super", "switch", "this", "throw", "true", "try", "type", "typeof",
    "undefined", "unique", "var", "while", "with", "yield"};
// void is a type here and is left out of kTsKeywords, whereas kJsKeywords has it as a keyword,
// where it is an operator.
constexpr SV kTsTypes[] = {"any", "bigint", "boolean", "never", "number", "object", "string", "symbol", "unknown",
                           "void"};
constexpr SV kTsTypeIntro[] = {"class", "enum", "extends", "implements", "interface", "namespace", "new", "type"};

// ---- Go ----
constexpr SV kGoKeywords[] = {"break", "case", "chan", "const", "continue", "default", "defer", "else",
                              "fallthrough", "false", "for", "func", "go", "goto", "if", "import", "interface",
                              "iota", "map", "nil", "package", "range", "return", "select", "struct", "switch",
                              "true", "type", "var"};
// map, chan, struct and interface are reserved words in Go and stand in kGoKeywords instead.
// Digits sort as text, so complex128 comes before complex64.
constexpr SV kGoTypes[] = {"any", "bool", "byte", "comparable", "complex128", "complex64", "error", "float32",
                           "float64", "int", "int16", "int32", "int64", "int8", "rune", "string", "uint", "uint16",
                           "uint32", "uint64", "uint8", "uintptr"};
// One word is enough, because Go puts the name straight after it whatever the type is: type Node
// struct.
constexpr SV kGoTypeIntro[] = {"type"};
constexpr SV kGoFunctionIntro[] = {"func"};
constexpr SV kGoMarkers[] = {"const", "func", "import", "package", "type", "var"};

// ---- Rust ----
constexpr SV kRustKeywords[] = {"Self", "as", "async", "await", "break", "const", "continue", "crate", "dyn",
                                "else", "enum", "extern", "false", "fn", "for", "if", "impl", "in", "let", "loop",
                                "match", "mod", "move", "mut", "pub", "ref", "return", "self", "static", "struct",
                                "super", "trait", "true", "type", "unsafe", "use", "where", "while"};
// Self is in kRustKeywords, not here. i128 comes before i16 because the third bytes are compared
// as characters, 2 before 6.
constexpr SV kRustTypes[] = {"bool", "char", "f32", "f64", "i128", "i16", "i32", "i64", "i8", "isize", "str",
                             "u128", "u16", "u32", "u64", "u8", "usize"};
constexpr SV kRustTypeIntro[] = {"enum", "impl", "struct", "trait", "type"};
constexpr SV kRustFunctionIntro[] = {"fn"};
// #[, #![ and macro_rules! end in a byte that is no word byte, so anything may follow them. fn
// needs a boundary: fn main matches and fnord does not.
constexpr SV kRustMarkers[] = {"#[", "#![", "async", "const", "enum", "extern", "fn", "impl", "macro_rules!",
                               "mod", "pub", "static", "struct", "trait", "type", "unsafe", "use"};

// ---- PHP ----
constexpr SV kPhpKeywords[] = {
    "__class__", "__dir__", "__file__", "__function__", "__line__", "__method__", "__namespace__", "__trait__",
    "abstract", "and", "array", "as", "break", "callable", "case", "catch", "class", "clone", "const", "continue",
    "declare", "default", "do", "echo", "else", "elseif", "empty", "enddeclare", "endfor", "endforeach", "endif",
    "endswitch", "endwhile", "enum", "extends", "false", "final", "finally", "fn", "for", "foreach", "function",
    "global", "goto", "if", "implements", "include", "include_once", "instanceof", "insteadof", "interface",
    "isset", "list", "match", "namespace", "new", "null", "or", "parent", "print", "private", "protected", "public",
    "readonly", "require", "require_once", "return", "self", "static", "switch", "throw", "trait", "true", "try",
    "unset", "use", "var", "while", "xor", "yield"};
// PHP's word lists are in small letters throughout. word_in_sorted_list can fold the word it is
// given but not the list, so an entry with a capital could not be found by a search that ignores
// case.
constexpr SV kPhpTypes[] = {"bool", "float", "int", "iterable", "mixed", "never", "object", "string", "void"};
constexpr SV kPhpTypeIntro[] = {"class", "enum", "extends", "implements", "instanceof", "interface", "new",
                                "trait"};
constexpr SV kPhpFunctionIntro[] = {"fn", "function"};
constexpr SV kPhpMarkers[] = {"<?php", "#[", "abstract", "class", "enum", "final", "function", "interface",
                              "namespace", "trait", "use"};

// ---- Python ----
constexpr SV kPyKeywords[] = {"False", "None", "True", "and", "as", "assert", "async", "await", "break", "case",
                              "class", "cls", "continue", "def", "del", "elif", "else", "except", "finally", "for",
                              "from", "global", "if", "import", "in", "is", "lambda", "match", "nonlocal", "not",
                              "or", "pass", "raise", "return", "self", "try", "while", "with", "yield"};
// These are ordinary names in Python, not reserved words, which is why none of them is in
// kPyKeywords.
constexpr SV kPyTypes[] = {"bool", "bytearray", "bytes", "complex", "dict", "float", "frozenset", "int", "list",
                           "object", "set", "str", "tuple", "type"};
constexpr SV kClassWord[] = {"class"};
// Python and Ruby share this list, while kClassWord above is used by the Python row alone.
constexpr SV kDefWord[] = {"def"};
// if __name__ is matched as raw text, with exactly one space between its parts. A bare if is not a
// marker, so if x: does not match.
constexpr SV kPyMarkers[] = {"@", "async", "class", "def", "from", "if __name__", "import"};

// ---- Shell ----
constexpr SV kShKeywords[] = {"alias", "break", "case", "continue", "declare", "do", "done", "elif", "else",
                              "esac", "eval", "exec", "exit", "export", "fi", "for", "function", "if", "in",
                              "local", "readonly", "return", "select", "shift", "source", "then", "time", "trap",
                              "typeset", "unset", "until", "while"};
// set is a marker although it is no keyword here: it is listed in kShellBuiltins.
constexpr SV kShMarkers[] = {"alias", "case", "declare", "export", "for", "function", "if", "readonly", "set",
                             "source", "while"};

// ---- Kotlin ----
constexpr SV kKtKeywords[] = {
    "abstract", "annotation", "as", "break", "by", "catch", "class", "companion", "const", "constructor",
    "continue", "crossinline", "data", "do", "else", "enum", "external", "false", "final", "finally", "for", "fun",
    "get", "if", "import", "in", "infix", "init", "inline", "inner", "interface", "internal", "is", "lateinit",
    "noinline", "null", "object", "open", "operator", "out", "override", "package", "private", "protected",
    "public", "reified", "return", "sealed", "set", "super", "suspend", "tailrec", "this", "throw", "true", "try",
    "typealias", "val", "value", "var", "vararg", "when", "where", "while"};
// Case tells a type from a keyword: Set is a type here, and set is in kKtKeywords. A search that
// ignores case would merge the two.
constexpr SV kKtTypes[] = {"Any", "Array", "Boolean", "Byte", "Char", "Double", "Float", "Int", "List", "Long",
                           "Map", "MutableList", "MutableMap", "Nothing", "Set", "Short", "String", "UInt",
                           "ULong", "Unit"};
constexpr SV kKtTypeIntro[] = {"class", "interface", "object", "typealias"};
constexpr SV kKtFunctionIntro[] = {"fun"};
constexpr SV kKtMarkers[] = {"@", "abstract", "class", "data", "enum", "fun", "import", "interface", "internal",
                             "object", "open", "package", "private", "public", "sealed"};

// ---- Swift ----
constexpr SV kSwiftKeywords[] = {
    "actor", "any", "as", "associatedtype", "async", "await", "break", "case", "catch", "class", "continue",
    "convenience", "default", "defer", "deinit", "didSet", "do", "dynamic", "else", "enum", "extension",
    "fallthrough", "false", "fileprivate", "final", "for", "func", "get", "guard", "if", "import", "in", "indirect",
    "infix", "init", "inout", "internal", "is", "lazy", "let", "mutating", "nil", "nonisolated", "nonmutating",
    "open", "operator", "optional", "override", "postfix", "precedencegroup", "prefix", "private", "protocol",
    "public", "repeat", "required", "rethrows", "return", "self", "set", "some", "static", "struct", "subscript",
    "super", "switch", "throw", "throws", "true", "try", "typealias", "unowned", "var", "weak", "where", "while",
    "willSet"};
// As in Kotlin, case matters: Any and Self are types here, while any and self are keywords.
constexpr SV kSwiftTypes[] = {"Any", "AnyObject", "Array", "Bool", "Character", "Dictionary", "Double", "Float",
                              "Int", "Int16", "Int32", "Int64", "Int8", "Optional", "Self", "Set", "String", "UInt",
                              "UInt16", "UInt32", "UInt64", "UInt8", "Void"};
constexpr SV kSwiftTypeIntro[] = {"actor", "class", "enum", "extension", "protocol", "struct", "typealias"};
// Go has the same word in a list of its own, so a change here touches Swift alone.
constexpr SV kFuncWord[] = {"func"};
constexpr SV kSwiftMarkers[] = {"@", "actor", "class", "enum", "extension", "fileprivate", "final", "func",
                                "import", "internal", "open", "private", "protocol", "public", "struct"};

// ---- Dart ----
constexpr SV kDartKeywords[] = {
    "abstract", "as", "assert", "async", "await", "base", "break", "case", "catch", "class", "const", "continue",
    "covariant", "default", "deferred", "do", "dynamic", "else", "enum", "export", "extends", "extension",
    "external", "factory", "false", "final", "finally", "for", "get", "hide", "if", "implements", "import", "in",
    "interface", "is", "late", "library", "mixin", "new", "null", "of", "on", "operator", "part", "required",
    "rethrow", "return", "sealed", "set", "show", "static", "super", "switch", "sync", "this", "throw", "true",
    "try", "typedef", "var", "when", "while", "with", "yield"};
// The capitals put Future to String before bool and int. Set is a type here, while set is a
// keyword.
constexpr SV kDartTypes[] = {"Future", "Iterable", "List", "Map", "Never", "Null", "Object", "Set", "Stream",
                             "String", "bool", "double", "int", "num", "void"};
// with is included because a mixin's name follows it, as in class A extends B with C.
constexpr SV kDartTypeIntro[] = {"class", "enum", "extends", "implements", "mixin", "new", "typedef", "with"};
constexpr SV kDartMarkers[] = {"@", "abstract", "class", "enum", "extension", "import", "library", "mixin",
                               "part", "typedef", "void"};

// ---- Ruby ----
constexpr SV kRubyKeywords[] = {
    "BEGIN", "END", "__FILE__", "__LINE__", "__method__", "alias", "and", "attr_accessor", "attr_reader",
    "attr_writer", "begin", "break", "case", "class", "def", "defined?", "do", "else", "elsif", "end", "ensure",
    "extend", "false", "for", "if", "in", "include", "loop", "module", "module_function", "next", "nil", "not",
    "or", "private", "protected", "public", "raise", "redo", "require", "require_relative", "rescue", "retry",
    "return", "self", "super", "then", "true", "undef", "unless", "until", "when", "while", "yield"};
// Ruby's row has no list of type names, so it passes none there and relies on these two words to
// point at one.
constexpr SV kRubyTypeIntro[] = {"class", "module"};
constexpr SV kRubyMarkers[] = {"class", "def", "module", "require", "require_relative"};

// ---- Lua ----
constexpr SV kLuaKeywords[] = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto",
                               "if", "in", "local", "nil", "not", "or", "repeat", "return", "self", "then", "true",
                               "until", "while"};
// local covers both local function f and local x = 1.
constexpr SV kLuaMarkers[] = {"function", "local"};

// ---- PowerShell ----
constexpr SV kPsKeywords[] = {"begin", "break", "catch", "class", "clean", "continue", "data", "default", "do",
                              "dynamicparam", "else", "elseif", "end", "enum", "exit", "filter", "finally", "for",
                              "foreach", "function", "hidden", "if", "in", "param", "process", "return", "static",
                              "switch", "throw", "trap", "try", "until", "using", "while", "workflow"};
// Small letters throughout, as in the other PowerShell lists, because PowerShell ignores case:
// PSCustomObject has to be folded to pscustomobject before it can be found.
constexpr SV kPsTypes[] = {"array", "bool", "byte", "char", "datetime", "decimal", "double", "float", "guid",
                           "hashtable", "int", "int16", "int32", "int64", "long", "object", "pscustomobject",
                           "psobject", "regex", "scriptblock", "string", "timespan", "uint32", "uint64", "void",
                           "xml"};
constexpr SV kPsTypeIntro[] = {"class", "enum"};
// Each of these introduces a named block of commands, and each is in kPsKeywords too.
constexpr SV kPsFunctionIntro[] = {"filter", "function", "workflow"};
constexpr SV kPsMarkers[] = {"class", "function", "param", "using"};

// Words that stand for a value, pooled over the languages and therefore not part of a row.
// Spellings that differ in case are separate entries: True is Python's and true is C++'s. Search
// this list with case kept: folding turns None into none, which is not listed.
constexpr SV kLiteralKeywords[] = {"FALSE", "False", "NULL", "None", "TRUE", "True", "false", "iota", "nil",
                                   "null", "nullptr", "true", "undefined"};
// true and false are here because the shell runs them as commands. None of these words is in
// kShKeywords; alias, export and source are there instead.
constexpr SV kShellBuiltins[] = {"bg", "cd", "command", "echo", "enable", "false", "fg", "getopts", "hash",
                                 "jobs", "kill", "let", "mapfile", "popd", "printf", "pushd", "pwd", "read", "set",
                                 "shopt", "sleep", "test", "true", "type", "ulimit", "umask", "wait"};
// The words have no dash, since powershell_rule cuts it off before the lookup. Forms with c or i
// in front, such as ceq and ieq, need entries of their own because a whole word is compared. They
// must stay in byte order and in small letters, as that lookup folds the word and then searches by
// halves.
constexpr SV kPsOperators[] = {
    "and", "as", "band", "bnot", "bor", "bxor", "ceq", "cge", "cgt", "ckeys", "cle", "clike", "clt", "cmatch",
    "cne", "cnotlike", "cnotmatch", "contains", "creplace", "csplit", "eq", "f", "ge", "gt", "ieq", "ilike",
    "imatch", "in", "ine", "inotlike", "inotmatch", "ireplace", "is", "isnot", "isplit", "join", "le", "like", "lt",
    "match", "ne", "not", "notcontains", "notin", "notlike", "notmatch", "or", "replace", "shl", "shr", "split",
    "xor"};

// Stands in a row for a list the language lacks; a loop or search over it ends at once with no
// match. The rows below fill their struct by position, so a value left out or swapped moves into
// another field, and two neighbouring flags can trade places without a compile error.
constexpr std::span<const SV> none{};

// Indexed by tag - 7, C to PowerShell.
const std::array<CodeLanguageSpec, 16> kSpecs{{
    {"/*", "*/", kSlashSlash, kCKeywords, kCTypes, kCTypeIntro, none, kCMarkers, false, true, false, false},
    {"/*", "*/", kSlashSlash, kCsKeywords, kCsTypes, kCsTypeIntro, none, kCsMarkers, false, true, false, false},
    {"/*", "*/", kSlashSlash, kJavaKeywords, kJavaTypes, kJavaTypeIntro, none, kJavaMarkers, false, true, true, false},
    {"/*", "*/", kSlashSlash, kJsKeywords, none, kJsTypeIntro, kFunctionWord, kScriptMarkers, false, true, true, false},
    {"/*", "*/", kSlashSlash, kTsKeywords, kTsTypes, kTsTypeIntro, kFunctionWord, kScriptMarkers, false, true, true,
     false},
    {"/*", "*/", kSlashSlash, kGoKeywords, kGoTypes, kGoTypeIntro, kGoFunctionIntro, kGoMarkers, false, false, false,
     false},
    {"/*", "*/", kSlashSlash, kRustKeywords, kRustTypes, kRustTypeIntro, kRustFunctionIntro, kRustMarkers, true, true,
     false, false},
    {"/*", "*/", kPhpLine, kPhpKeywords, kPhpTypes, kPhpTypeIntro, kPhpFunctionIntro, kPhpMarkers, false, true, false,
     true},
    {"", "", kHash, kPyKeywords, kPyTypes, kClassWord, kDefWord, kPyMarkers, false, true, true, false},
    {"", "", kHash, kShKeywords, none, none, kFunctionWord, kShMarkers, false, false, false, false},
    {"/*", "*/", kSlashSlash, kKtKeywords, kKtTypes, kKtTypeIntro, kKtFunctionIntro, kKtMarkers, true, true, true,
     false},
    {"/*", "*/", kSlashSlash, kSwiftKeywords, kSwiftTypes, kSwiftTypeIntro, kFuncWord, kSwiftMarkers, true, true, true,
     false},
    {"/*", "*/", kSlashSlash, kDartKeywords, kDartTypes, kDartTypeIntro, none, kDartMarkers, true, true, true, false},
    {"=begin", "=end", kHash, kRubyKeywords, none, kRubyTypeIntro, kDefWord, kRubyMarkers, false, true, false, false},
    {"--[[", "]]", kDashDash, kLuaKeywords, none, none, kFunctionWord, kLuaMarkers, false, false, false, false},
    {"<#", "#>", kHash, kPsKeywords, kPsTypes, kPsTypeIntro, kPsFunctionIntro, kPsMarkers, false, false, false, true},
}};

}  // namespace

// Gives the row of a language, or null when it is not code, so a caller must test the result. The
// pointer leads into the static table and is not the caller's to free.
const CodeLanguageSpec* code_language_spec(Language language) {
    // This test must come before the subtraction: a tag below C would wrap to a huge unsigned
    // index, and operator[] does not check its range.
    if (!language.is_code()) return nullptr;
    // The index is right just as long as the rows keep the order of the tags. C at 7 gives row 0
    // and PowerShell at 22 gives row 15. A language put between two others needs its row at the
    // same place and a larger array.
    return &kSpecs[std::size_t(language.tag) - std::size_t(LanguageTag::C)];
}

std::span<const std::string_view> literal_keywords() { return kLiteralKeywords; }
std::span<const std::string_view> shell_builtins() { return kShellBuiltins; }
std::span<const std::string_view> powershell_operator_words() { return kPsOperators; }

// Tells whether the word is in the list, by binary search. The list must be in byte order, and for
// a search without case also in small letters, because just the word is folded. On an unsorted
// list the answer can be false for a word that is there.
bool word_in_sorted_list(std::span<const std::string_view> list, std::string_view word, bool case_insensitive) {
    if (!case_insensitive) return std::binary_search(list.begin(), list.end(), word);
    // The buffer holds 32 bytes, so a longer word is refused before it could be written past the
    // end. It follows that an entry of more than 32 bytes cannot be found when case is ignored.
    if (word.size() > 32) return false;
    std::array<char, 32> lower{};
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        // Just the ASCII capitals change; digits, underscores and the bytes of UTF-8 letters pass
        // as they are, whatever the locale.
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    // The view is cut to the word's own length, or the zeros that fill the buffer would count as
    // part of it: NotContains is searched as the 11 bytes of notcontains.
    return std::binary_search(list.begin(), list.end(), std::string_view(lower.data(), word.size()));
}

// Case is kept, as command names in the shell are exact: echo is found and Echo is not.
bool is_shell_builtin(std::string_view word) { return word_in_sorted_list(kShellBuiltins, word, false); }

// Tells whether the text starts like a typical line of the language. Case counts and leading
// blanks are not skipped, so an indented line matches no marker unless its blanks are cut off
// first.
bool code_line_marker_match(Language language, std::string_view text) {
    const CodeLanguageSpec* described = code_language_spec(language);
    // A language without a row has no markers, so the answer is no and the null pointer is not
    // followed.
    if (!described) return false;
    for (const std::string_view marker : described->markers) {
        if (!text.starts_with(marker)) continue;
        // A marker that ends in a word byte must end a word in the text as well: class matches
        // class Foo and the bare text class, but not classes. The size test comes before
        // text[marker.size()], which would otherwise be read past the end. marker.back() requires
        // that no marker is empty.
        if (!is_word_byte(marker.back()) || text.size() == marker.size() || !is_word_byte(text[marker.size()]))
            return true;
    }
    // A refused marker does not end the walk, so this is reached just when each one has failed.
    return false;
}

}  // namespace quorvel
