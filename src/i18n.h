// Interface texts in eight languages.
//
// Every text a person sees is written once, in English, where it is used, and
// passed through `translate` (or `translate_format` when it carries named
// placeholders such as "{file}") at the moment it is drawn. The English text is
// the key: there are no message identifiers. A text without a translation is
// shown in English. Safe to call from any thread; the current language is one
// atomic byte written on the UI thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

enum class UiLanguage : std::uint8_t {
    English = 0,
    Russian = 1,
    Uzbek = 2,  // Latin script
    Chinese = 3,  // Simplified
    Spanish = 4,
    Portuguese = 5,
    German = 6,
    Turkish = 7,
};

inline constexpr std::size_t kUiLanguageCount = 8;

// The eight languages in menu order.
std::span<const UiLanguage> all_ui_languages();
// "en", "ru", "uz", "zh", "es", "pt", "de", "tr".
std::string_view ui_language_code(UiLanguage lang);
// The language's own name ("Русский", "简体中文"…), never translated.
std::string_view ui_language_native_name(UiLanguage lang);

// Exactly one of the eight two-letter lower-case codes; anything else gives none.
std::optional<UiLanguage> ui_language_from_code(std::string_view code);

// The language part of a locale name ("pt_BR.UTF-8", "zh-Hans-CN", "ru@x"):
// the text before the first '-', '_', '.' or '@', ASCII lower-cased, mapped by
// `ui_language_from_code`.
std::optional<UiLanguage> language_from_locale_name(std::string_view locale_name);
// The locale variables of the environment (empty: not set or empty). The program reads them
// once at start-up; nothing in here reads the environment.
struct LocaleVariables {
    std::string lc_all;
    std::string lc_messages;
    std::string lang;
    std::string language;  // LANGUAGE: a colon-separated list of preferred languages
};
// The user's language as message catalogs choose it: the messages locale is the first
// non-empty of LC_ALL, LC_MESSAGES and LANG ("C" when none is set). "C" and "POSIX" mean
// untranslated texts, whatever LANGUAGE says. Otherwise a non-empty LANGUAGE decides alone:
// its first entry that names one of the eight languages ("en" too) wins, and one without
// any gives none. Without LANGUAGE the messages locale's own language counts.
std::optional<UiLanguage> detect_system_language(const LocaleVariables& locale);
// The language chosen once at start-up: a stored code (the remembered `lang` setting) alone
// decides, and an unknown one leaves English; without one the system's language, else English.
UiLanguage start_up_language(std::optional<std::string_view> stored_code, const LocaleVariables& locale);

// The current interface language. A stored byte above 7 reads as English.
UiLanguage current_ui_language();
void set_ui_language(UiLanguage lang);
// Raw form of the process-wide byte, for settings that store it as a number.
std::uint8_t current_ui_language_byte();
void set_ui_language_byte(std::uint8_t value);

// The translation of an English text in the current language, or the text
// itself. The result is a static table text or the very view passed in:
// nothing is copied, so a view of a temporary stays a view of that temporary.
std::string_view translate(std::string_view text);
// Same for NUL-terminated texts (menu labels handed to the toolkit): the
// result is NUL-terminated too.
const char* translate(const char* text);
// Lookup in a given language, independent of the current one.
std::string_view translate_in(UiLanguage lang, std::string_view text);

struct PlaceholderValue {
    std::string_view name;   // without braces: "file" stands for "{file}"
    std::string_view value;  // inserted as it is, never translated
};
using PlaceholderValues = std::initializer_list<PlaceholderValue>;

// Replaces, pair by pair in the order given, every "{name}" of the text by its
// value (left to right, no overlaps). No escapes: braces that do not spell a
// supplied placeholder stay as written. A value holding the placeholder of a
// later pair is filled in by that pair; one of an earlier pair is kept.
std::string fill_placeholders(std::string_view text, std::span<const PlaceholderValue> values);
// `translate`, then `fill_placeholders`.
std::string translate_format(std::string_view text, std::span<const PlaceholderValue> values);
inline std::string translate_format(std::string_view text, PlaceholderValues values) {
    return translate_format(text, std::span<const PlaceholderValue>(values.begin(), values.size()));
}
inline std::string fill_placeholders(std::string_view text, PlaceholderValues values) {
    return fill_placeholders(text, std::span<const PlaceholderValue>(values.begin(), values.size()));
}

// The compiled-in data, for checks over the whole set.
struct TranslationRow {
    std::string_view english;
    std::string_view translated;  // empty: falls through to English
};
// The English keys, each once.
std::span<const std::string_view> translation_keys();
// The table of a non-English language (empty for English).
std::span<const TranslationRow> translation_table(UiLanguage lang);
// The placeholder names ("{name}" with a lower-case ASCII word inside) of a text, in order of appearance.
std::vector<std::string_view> placeholder_names(std::string_view text);

}  // namespace quorvel
