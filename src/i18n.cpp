/*
 * Turns English interface texts into the current language by lookup, with the English text serving
 * as both key and fallback. One atomic byte holds the language: `translate` reads it,
 * `translate_in` searches that language's hash map, built from the generated rows on first use,
 * and `translate_format` then fills the placeholders in a copy. A second group of functions picks
 * a start-up language from a stored code or the locale variables; the choice takes effect only
 * when it is passed to a setter.
 */
#include "i18n.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "i18n/tables.h"

namespace quorvel {

namespace {

struct LanguageInfo {
    UiLanguage lang;
    std::string_view code;
    std::string_view native_name;
};

// Indexed directly by the enum value, so row n must describe the language with value n: Uzbek is 2
// and stands third. Only `ui_language_from_code` searches it.
constexpr std::array<LanguageInfo, kUiLanguageCount> kLanguages{{
    {UiLanguage::English, "en", "English"},
    {UiLanguage::Russian, "ru", "Русский"},
    {UiLanguage::Uzbek, "uz", "O'zbekcha"},
    {UiLanguage::Chinese, "zh", "简体中文"},
    {UiLanguage::Spanish, "es", "Español"},
    {UiLanguage::Portuguese, "pt", "Português"},
    {UiLanguage::German, "de", "Deutsch"},
    {UiLanguage::Turkish, "tr", "Türkçe"},
}};

constexpr std::array<UiLanguage, kUiLanguageCount> kMenuOrder{
    UiLanguage::English, UiLanguage::Russian,    UiLanguage::Uzbek,  UiLanguage::Chinese,
    UiLanguage::Spanish, UiLanguage::Portuguese, UiLanguage::German, UiLanguage::Turkish,
};

// May hold any byte, since `set_ui_language_byte` stores without checking; the range is applied on
// reading. Relaxed order is enough because the byte publishes no other data: the maps are
// synchronised by `call_once`.
std::atomic<std::uint8_t> g_current_language{0};

using TranslationMap = std::unordered_map<std::string_view, std::string_view>;

TranslationMap build_translation_map(std::span<const TranslationRow> rows) {
    TranslationMap map;
    map.reserve(rows.size());
    for (const TranslationRow& row : rows) {
        if (row.translated.empty()) continue;  // falls through to English
        // An English text that occurs twice keeps its last non-empty translation.
        map.insert_or_assign(row.english, row.translated);
    }
    return map;
}

// Built at most once per language, on first use, then shared read-only.
const TranslationMap& language_map(UiLanguage lang) {
    static std::array<std::once_flag, kUiLanguageCount> once;
    static std::array<TranslationMap, kUiLanguageCount> maps;
    const auto index = static_cast<std::size_t>(lang);
    // Threads asking for the same language during the build block here until it is done.
    // Afterwards the map is read without a lock, so nothing may change it. `lang` must be in
    // range, which `translate_in` checks before calling.
    std::call_once(once[index], [&] { maps[index] = build_translation_map(translation_table(lang)); });
    return maps[index];
}

bool is_placeholder_start(char c) { return c >= 'a' && c <= 'z'; }
bool is_placeholder_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::span<const UiLanguage> all_ui_languages() { return kMenuOrder; }

std::string_view ui_language_code(UiLanguage lang) {
    const auto index = static_cast<std::size_t>(lang);
    return index < kLanguages.size() ? kLanguages[index].code : kLanguages[0].code;
}

std::string_view ui_language_native_name(UiLanguage lang) {
    const auto index = static_cast<std::size_t>(lang);
    return index < kLanguages.size() ? kLanguages[index].native_name : kLanguages[0].native_name;
}

std::optional<UiLanguage> ui_language_from_code(std::string_view code) {
    if (code.size() != 2) return std::nullopt;
    for (const LanguageInfo& info : kLanguages) {
        if (info.code == code) return info.lang;
    }
    return std::nullopt;
}

std::optional<UiLanguage> language_from_locale_name(std::string_view locale_name) {
    // Without a separator `cut` is npos and `substr` takes the whole name. "pt_BR.UTF-8" is cut at
    // the '_' to "pt".
    const std::size_t cut = locale_name.find_first_of("-_.@");
    std::string part(locale_name.substr(0, cut));
    for (char& c : part) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (part.empty()) return std::nullopt;
    return ui_language_from_code(part);
}

std::optional<UiLanguage> detect_system_language(const LocaleVariables& locale) {
    std::string_view messages = "C";
    for (const std::string* value : {&locale.lc_all, &locale.lc_messages, &locale.lang}) {
        if (!value->empty()) {
            messages = *value;
            break;
        }
    }
    if (messages == "C" || messages == "POSIX") return std::nullopt;
    if (locale.language.empty()) return language_from_locale_name(messages);
    std::string_view rest = locale.language;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // With LANGUAGE "xx:de:ru" the first entry maps to nothing, the second returns German and
        // the third is not looked at. Empty entries, as in "::de", are passed over in the same
        // way.
        if (auto lang = language_from_locale_name(rest.substr(0, colon))) return lang;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

UiLanguage start_up_language(std::optional<std::string_view> stored_code, const LocaleVariables& locale) {
    const std::optional<UiLanguage> chosen = stored_code ? ui_language_from_code(*stored_code)
                                                         : detect_system_language(locale);
    return chosen.value_or(UiLanguage::English);
}

UiLanguage current_ui_language() {
    const std::uint8_t value = g_current_language.load(std::memory_order_relaxed);
    return value < kUiLanguageCount ? static_cast<UiLanguage>(value) : UiLanguage::English;
}

void set_ui_language(UiLanguage lang) { set_ui_language_byte(static_cast<std::uint8_t>(lang)); }

std::uint8_t current_ui_language_byte() { return g_current_language.load(std::memory_order_relaxed); }

void set_ui_language_byte(std::uint8_t value) { g_current_language.store(value, std::memory_order_relaxed); }

std::string_view translate_in(UiLanguage lang, std::string_view text) {
    // The range check also guards the array index in `language_map`. English needs no lookup
    // because the keys are the English texts.
    if (lang == UiLanguage::English || static_cast<std::size_t>(lang) >= kUiLanguageCount) return text;
    const TranslationMap& map = language_map(lang);
    const auto found = map.find(text);
    return found == map.end() ? text : found->second;
}

std::string_view translate(std::string_view text) { return translate_in(current_ui_language(), text); }

const char* translate(const char* text) {
    // Null has to leave here: building a string_view from a null pointer is undefined.
    if (text == nullptr) return text;
    // Table texts come from string literals, so their views end in a NUL.
    return translate(std::string_view(text)).data();
}

std::string fill_placeholders(std::string_view text, std::span<const PlaceholderValue> values) {
    std::string out(text);
    std::string placeholder;
    for (const PlaceholderValue& pair : values) {
        placeholder.assign("{").append(pair.name).append("}");
        // Replaced text collects in `next` and is not searched again for this pair, so a value
        // containing its own placeholder cannot loop: "{a}" with the value "{a}b" gives "{a}b".
        std::string next;
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = out.find(placeholder, from);
            if (at == std::string::npos) break;
            next.append(out, from, at - from).append(pair.value);
            from = at + placeholder.size();
        }
        // A match moves `from` past at least the two braces, so zero can only mean that there was
        // none.
        if (from == 0) continue;  // placeholder not in the text
        next.append(out, from, std::string::npos);
        out = std::move(next);
    }
    return out;
}

std::string translate_format(std::string_view text, std::span<const PlaceholderValue> values) {
    return fill_placeholders(translate(text), values);
}

std::vector<std::string_view> placeholder_names(std::string_view text) {
    std::vector<std::string_view> names;
    std::size_t pos = 0;
    while ((pos = text.find('{', pos)) != std::string_view::npos) {
        std::size_t end = pos + 1;
        if (end < text.size() && is_placeholder_start(text[end])) {
            while (end < text.size() && is_placeholder_char(text[end])) ++end;
            if (end < text.size() && text[end] == '}') {
                // The names are views into `text`, which has to outlive them.
                names.push_back(text.substr(pos + 1, end - pos - 1));
                pos = end + 1;
                continue;
            }
        }
        // Only one character is skipped after a failed match, so that a later brace can still open
        // a name: in "{a{b}" the first brace fails and the second yields "b".
        ++pos;
    }
    return names;
}

std::span<const std::string_view> translation_keys() { return i18n_tables::english_keys(); }

std::span<const TranslationRow> translation_table(UiLanguage lang) {
    if (lang == UiLanguage::English || static_cast<std::size_t>(lang) >= kUiLanguageCount) return {};
    return i18n_tables::language_rows(static_cast<std::size_t>(lang));
}

}  // namespace quorvel
