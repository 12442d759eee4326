/*
 * Checks the interface translation tables, the lookup and placeholder functions built on them, and
 * the choice of a language from codes and locale variables. Table tests compare every row of each
 * non-English language with the list of English keys, so a key added to one side alone makes them
 * fail. Tests that go through the current language change process-wide state and hold a
 * LanguageGuard to put it back; the others pass the language as an argument. Problems are mostly
 * gathered into lists, so one run reports them all.
 */
#include "i18n.h"
#include "support/source_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// The order matters: FixedRows uses an index into this array as the column number of its expected
// texts. A language added or moved here needs the same change there, along with the column count
// of 7. English is absent because its texts are the keys themselves.
const UiLanguage kTranslated[] = {UiLanguage::Russian, UiLanguage::Uzbek,      UiLanguage::Chinese,
                                  UiLanguage::Spanish, UiLanguage::Portuguese, UiLanguage::German,
                                  UiLanguage::Turkish};

// Scope guard for the current interface language. A test that sets the language must hold one, or
// its choice would leak into later tests in the same process.
class LanguageGuard {
public:
    // The member initializer runs before the body, so the old language is read before the new one
    // replaces it.
    explicit LanguageGuard(UiLanguage lang) : saved_(current_ui_language_byte()) { set_ui_language(lang); }
    // Restores whatever was current at construction, even if the test switched language again in
    // between, as several here do.
    ~LanguageGuard() { set_ui_language_byte(saved_); }

private:
    std::uint8_t saved_;
};

// Puts each item on its own indented line in quotes, for failure messages. An empty list gives an
// empty string.
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += "\n  \"" + item + "\"";
    return out;
}

// A multiset ignores order but keeps counts, so a translation may move its placeholders around but
// not drop or repeat one that the names list reports. The views point into the argument, which
// must outlive the result.
std::multiset<std::string_view> placeholder_set(std::string_view text) {
    const auto names = placeholder_names(text);
    return {names.begin(), names.end()};
}

TEST(TranslationKeys, AreUniqueAndWellFormed) {
    const auto keys = translation_keys();
    // Every line of the English table became a key: none lost or merged on the way.
    std::ifstream english(std::string(QUORVEL_FIXTURES) + "/../../data/i18n/en.txt");
    // If the file can't be opened the loop never runs and the count stays 0, which the lower bound
    // below turns into a failure. Blank lines count too, so one in the table would have to be
    // matched by a key.
    std::size_t lines = 0;
    for (std::string line; std::getline(english, line);) ++lines;
    EXPECT_GT(lines, 1400u);
    EXPECT_EQ(keys.size(), lines);
    std::set<std::string_view> seen;
    std::vector<std::string> problems;
    for (std::string_view key : keys) {
        if (!seen.insert(key).second) problems.push_back("duplicate: " + std::string(key));
        // The empty test comes first because back() must not be called on an empty view. Leading
        // spaces are allowed: \" (cancelled)\" below is a real key.
        if (key.empty() || key.back() == ' ') problems.push_back("empty or trailing space: " + std::string(key));
    }
    EXPECT_TRUE(problems.empty()) << quoted_list(problems);
    // Keys that differ only by case or punctuation are separate keys.
    for (std::string_view key : {"Find all", "Find All", "Read-only", "READ-ONLY", "Save As…", "Save as…",
                                 " (cancelled)", "Third-party licenses"}) {
        EXPECT_TRUE(seen.contains(key)) << key;
    }
    // Line breaks written as escapes in the data arrive as real line breaks.
    EXPECT_TRUE(seen.contains("{what}?\n\n“{file}” is {size}, so the result is written to a new file that atomically "
                              "replaces it. Undo will not be available."));
}

TEST(TranslationTables, EveryKeyTranslatedOnceWithItsPlaceholders) {
    const auto keys = translation_keys();
    const std::set<std::string_view> key_set(keys.begin(), keys.end());
    for (UiLanguage lang : kTranslated) {
        SCOPED_TRACE(std::string(ui_language_code(lang)));
        std::map<std::string_view, std::string_view> rows;
        std::vector<std::string> duplicates, unknown, empty, bad_placeholders, bad_lines, missing;
        for (const TranslationRow& row : translation_table(lang)) {
            // emplace keeps the first row for a key and reports false for a repeat, so a duplicate
            // is listed without hiding the original.
            if (!rows.emplace(row.english, row.translated).second) duplicates.emplace_back(row.english);
            if (!key_set.contains(row.english)) unknown.emplace_back(row.english);
            if (row.translated.empty()) empty.emplace_back(row.english);
            if (placeholder_set(row.english) != placeholder_set(row.translated)) {
                // quoted_list adds the outer quotes, so the inner ones here close and reopen them:
                // the message reads "english" -> "translated".
                bad_placeholders.push_back(std::string(row.english) + "\" -> \"" + std::string(row.translated));
            }
            // Compares the number of line breaks, not their positions, since sentence lengths
            // differ between languages.
            if (std::count(row.english.begin(), row.english.end(), '\n') !=
                std::count(row.translated.begin(), row.translated.end(), '\n')) {
                bad_lines.emplace_back(row.english);
            }
        }
        // The reverse direction of the unknown-key check: together they require the table and the
        // key list to hold the same set of texts.
        for (std::string_view key : keys) {
            if (!rows.contains(key)) missing.emplace_back(key);
        }
        EXPECT_TRUE(missing.empty()) << missing.size() << " keys missing:" << quoted_list(missing);
        EXPECT_TRUE(unknown.empty()) << "rows whose key is not an interface text:" << quoted_list(unknown);
        EXPECT_TRUE(duplicates.empty()) << "keys given twice:" << quoted_list(duplicates);
        EXPECT_TRUE(empty.empty()) << "empty translations:" << quoted_list(empty);
        EXPECT_TRUE(bad_placeholders.empty()) << "placeholders differ:" << quoted_list(bad_placeholders);
        EXPECT_TRUE(bad_lines.empty()) << "line breaks differ:" << quoted_list(bad_lines);
    }
}

// Pins exact texts, which the structural checks above can't do: a row whose translations were
// swapped with another's could still pass those. Being passed the language directly, translate_in
// needs no guard here.
TEST(TranslationTables, FixedRows) {
    struct Row {
        const char* key;
        const char* by_language[7];  // ru uz zh es pt de tr
    };
    const Row rows[] = {
        {"File", {"Файл", "Fayl", "文件", "Archivo", "Arquivo", "Datei", "Dosya"}},
        {"Search", {"Поиск", "Qidiruv", "搜索", "Buscar", "Pesquisar", "Suchen", "Arama"}},
        {"Sort", {"Сортировка", "Saralash", "排序", "Ordenar", "Ordenar", "Sortieren", "Sırala"}},
        {"Wrapped around",
         {"Поиск начат сначала", "Qidiruv boshidan boshlandi", "已回绕", "Búsqueda reiniciada desde el inicio",
          "Deu a volta no documento", "Suche am Anfang fortgesetzt", "Başa dönüldü"}},
        {"Ln {line}, Col {col}",
         {"Стр {line}, Стлб {col}", "Satr {line}, Ustun {col}", "行 {line}，列 {col}", "Lín {line}, Col {col}",
          "Ln {line}, Col {col}", "Z {line}, Sp {col}", "Satır {line}, Sütun {col}"}},
        {"Match {i} of {n}",
         {"Совпадение {i} из {n}", "{n} tadan {i}-moslik", "第 {i} / {n} 个匹配", "Coincidencia {i} de {n}",
          "Correspondência {i} de {n}", "Treffer {i} von {n}", "Eşleşme {i} / {n}"}},
        {"{title} is not available in this version.",
         {"Команда «{title}» недоступна в этой версии.", "{title} ushbu versiyada mavjud emas.", "此版本中无法使用“{title}”。",
          "{title} no está disponible en esta versión.", "{title} não está disponível nesta versão.",
          "{title} ist in dieser Version nicht verfügbar.", "{title} bu sürümde kullanılamıyor."}},
        {"Saved {size} in {secs}s.", {nullptr, "{size} {secs} s da saqlandi.", nullptr, nullptr, nullptr, nullptr, nullptr}},
    };
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < 7; ++i) {
            // A null entry means that this language isn't pinned for the key; the last row checks
            // Uzbek alone.
            if (row.by_language[i] == nullptr) continue;
            EXPECT_EQ(translate_in(kTranslated[i], row.key), row.by_language[i])
                << row.key << " in " << ui_language_code(kTranslated[i]);
        }
    }
}

TEST(Translate, EnglishReturnsTheVeryTextPassedIn) {
    LanguageGuard guard(UiLanguage::English);
    const char* text = "File";
    // Both sides are C string pointers, so this compares addresses, not characters: English must
    // hand back the argument itself, not an equal copy.
    EXPECT_EQ(translate(text), text);
    const std::string owned = "Search";
    // The same identity check for the string_view overload. The string is a named variable so that
    // its buffer is still alive when the addresses are compared.
    EXPECT_EQ(translate(std::string_view(owned)).data(), owned.data());
}

TEST(Translate, LookupIsByExactBytes) {
    LanguageGuard guard(UiLanguage::German);
    EXPECT_EQ(std::string_view(translate("File")), "Datei");
    // Texts that differ from a key by case, a trailing space or the ellipsis stay English.
    for (const char* text : {"file", "FILE", "File ", " File", "Save As...", "Browse...", "no such text at all"}) {
        // A pointer comparison again: a miss returns the caller's own text. It also holds while
        // German is active, so the fallback doesn't depend on English being selected.
        EXPECT_EQ(translate(text), text) << text;
    }
    // Table texts handed out as C strings end in NUL.
    const char* label = translate("Search");
    EXPECT_STREQ(label, "Suchen");
}

TEST(Translate, LanguageByteAboveSevenIsEnglish) {
    LanguageGuard guard(UiLanguage::Russian);
    // The eight languages occupy bytes 0 to 7, so 8 is the first value past the end and 255 the
    // largest a byte can hold. Both must fall back to English rather than index outside the
    // tables.
    set_ui_language_byte(8);
    EXPECT_EQ(current_ui_language(), UiLanguage::English);
    const char* text = "File";
    EXPECT_EQ(translate(text), text);
    set_ui_language_byte(255);
    EXPECT_EQ(translate(text), text);
    EXPECT_EQ(translate_in(static_cast<UiLanguage>(200), text), text);
}

TEST(Translate, BracesThatAreNotPlaceholdersStay) {
    LanguageGuard guard(UiLanguage::Russian);
    const std::string_view key =
        "{name} or {3} is a column; + - * / on numbers, & joins text, = <> < > compare, and / or / not; upper, "
        "lower, trim, len, substr(t, start, n), replace(t, a, b), regex(t, \"id=([0-9]+)\"), if(c, a, b), num, "
        "abs, round(x, digits).";
    const std::string_view translated = translate(key);
    // Without this check a failed lookup would go unnoticed, because the English text returned on
    // a miss contains {name} and {3} as well.
    EXPECT_NE(translated, key);
    EXPECT_NE(translated.find("{name}"), std::string_view::npos);
    EXPECT_NE(translated.find("{3}"), std::string_view::npos);
    // Filling in {name} must leave {3} alone, since a name made of a digit isn't a placeholder.
    EXPECT_EQ(translate_format(key, {{"name", "X"}}).find("{3}") != std::string::npos, true);
}

TEST(TranslateFormat, FillsInTheTranslationsOrder) {
    LanguageGuard guard(UiLanguage::Uzbek);
    EXPECT_EQ(translate_format("Saved {size} in {secs}s.", {{"size", "1.50 MB"}, {"secs", "0.3"}}),
              "1.50 MB 0.3 s da saqlandi.");
    // The Uzbek text is "{n} tadan {i}-moslik", so values must be matched by name: i=3 and n=10
    // give "10 tadan 3-moslik" although i is passed first.
    EXPECT_EQ(translate_format("Match {i} of {n}", {{"i", "3"}, {"n", "10"}}), "10 tadan 3-moslik");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(translate_format("Match {i} of {n}", {{"i", "3"}, {"n", "10"}}), "Match 3 of 10");
}

TEST(FillPlaceholders, Rules) {
    struct Case {
        const char* text;
        std::vector<PlaceholderValue> values;
        const char* expected;
    };
    // The cases describe pairs applied one after another, each over the whole text as it then
    // stands. With v="{n}" then n="9", "value {v}" becomes "value {n}" and then "value 9"; in the
    // other order n finds nothing and "value {n}" remains. Unknown names, unclosed braces and
    // percent signs pass through unchanged, and in "{{n}}" the inner pair is filled while the
    // outer braces stay.
    const Case cases[] = {
        {"{n} and {n} and {n}", {{"n", "7"}}, "7 and 7 and 7"},
        {"{a}{a}", {{"a", "{a}"}}, "{a}{a}"},  // no re-expansion of the pair's own value
        {"Missing {name} stays", {}, "Missing {name} stays"},
        {"Only {a}", {{"a", "1"}, {"b", "2"}}, "Only 1"},
        {"{{n}} {x", {{"n", "5"}}, "{5} {x"},
        {"value {v}", {{"v", "{n}"}, {"n", "9"}}, "value 9"},   // later pair fills it
        {"value {v}", {{"n", "9"}, {"v", "{n}"}}, "value {n}"},  // earlier pair does not
        {"value {v}", {{"v", "{x}"}}, "value {x}"},
        {"", {{"n", "1"}}, ""},
        {"{n}", {{"n", ""}}, ""},
        {"{N} {n}", {{"n", "1"}}, "{N} 1"},
        {"{path}", {{"path", "C:\\{tmp}\\a%s%n.txt"}}, "C:\\{tmp}\\a%s%n.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill_placeholders(c.text, std::span<const PlaceholderValue>(c.values)), c.expected) << c.text;
    }
}

// A name here starts with a lower-case letter and may go on with digits and underscores. {3},
// {Name}, {} and {a b} are skipped, and the results come in order of appearance.
TEST(PlaceholderNames, FindsLowerCaseNamesOnly) {
    EXPECT_EQ(placeholder_names("{a} {3} {Name} {name} {x_1} {} {a b} {pct}%"),
              (std::vector<std::string_view>{"a", "name", "x_1", "pct"}));
}

TEST(Languages, CodesAndNames) {
    const char* codes[] = {"en", "ru", "uz", "zh", "es", "pt", "de", "tr"};
    const char* names[] = {"English", "Русский", "O'zbekcha", "简体中文", "Español", "Português", "Deutsch", "Türkçe"};
    const auto all = all_ui_languages();
    // ASSERT rather than EXPECT: the loop indexes up to 7, so a shorter list must stop the test
    // first.
    ASSERT_EQ(all.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // Each language's numeric value must equal its position in the list, which is what lets a
        // language be stored and restored as a plain byte.
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        EXPECT_EQ(ui_language_code(all[i]), codes[i]);
        EXPECT_EQ(ui_language_native_name(all[i]), names[i]);
        EXPECT_EQ(ui_language_from_code(codes[i]), all[i]);
    }
    // Codes must match exactly, including case, with no region or trailing space. Looser input
    // such as "ru-RU" belongs to language_from_locale_name.
    for (const char* bad : {"", "e", "EN", "Ru", "ru-RU", "eng", "fr", "ru "}) {
        EXPECT_EQ(ui_language_from_code(bad), std::nullopt) << bad;
    }
}

TEST(Languages, FromLocaleName) {
    // The part before the first separator decides, without regard to case: "DE_de" is German and
    // "zh-TW" is Chinese. It is compared whole, so "rus_RU" doesn't match "ru". An unsupported
    // language gives nullopt, which callers can tell apart from a real "en".
    const std::pair<const char*, std::optional<UiLanguage>> cases[] = {
        {"pt-BR", UiLanguage::Portuguese}, {"zh-TW", UiLanguage::Chinese},       {"en-US", UiLanguage::English},
        {"zh-Hans-CN", UiLanguage::Chinese}, {"uz-Latn-UZ", UiLanguage::Uzbek},  {"ru_RU.UTF-8", UiLanguage::Russian},
        {"DE_de", UiLanguage::German},     {"tr@euro", UiLanguage::Turkish},     {"es", UiLanguage::Spanish},
        {"fr-FR", std::nullopt},           {"", std::nullopt},                   {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},         {"POSIX", std::nullopt},              {"-RU", std::nullopt},
        {"rus_RU", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(language_from_locale_name(name), expected) << name;
    }
}

TEST(Languages, SystemLanguageFromLocaleVariables) {
    struct Case {
        LocaleVariables locale;  // LC_ALL, LC_MESSAGES, LANG, LANGUAGE
        std::optional<UiLanguage> expected;
    };
    // The first non-empty variable among LC_ALL, LC_MESSAGES and LANG names the locale, and the
    // later ones aren't consulted even if it is unsupported. LANGUAGE is then read from left to
    // right: in "fr:zh_CN:de", fr is passed over, zh_CN gives Chinese and de is never reached.
    // Plain "C" turns LANGUAGE off, but "C.UTF-8" doesn't.
    const Case cases[] = {
        {{"", "", "de_DE.UTF-8", ""}, UiLanguage::German},
        {{"", "tr_TR", "de_DE.UTF-8", ""}, UiLanguage::Turkish},
        {{"pt_BR.UTF-8", "tr_TR", "de_DE.UTF-8", ""}, UiLanguage::Portuguese},
        {{"", "", "ru_RU", ""}, UiLanguage::Russian},
        {{"C.UTF-8", "", "ru_RU", ""}, std::nullopt},  // LC_ALL decides alone
        {{"", "", "fr_FR", ""}, std::nullopt},
        {{"", "", "", ""}, std::nullopt},
        // LANGUAGE is a preference list that wins over the locale's own language...
        {{"", "", "de_DE.UTF-8", "ru_RU:de"}, UiLanguage::Russian},
        {{"", "", "de_DE.UTF-8", "fr:zh_CN:de"}, UiLanguage::Chinese},  // entries we lack are skipped
        {{"", "", "de_DE.UTF-8", ":uz"}, UiLanguage::Uzbek},
        {{"", "", "de_DE.UTF-8", "en_GB:de"}, UiLanguage::English},
        {{"", "", "de_DE.UTF-8", "fr:it"}, std::nullopt},  // none of its entries: untranslated
        {{"", "", "C.UTF-8", "es"}, UiLanguage::Spanish},
        // ...but never when the locale is C or POSIX (also when no variable names a locale).
        {{"", "", "C", "es"}, std::nullopt},
        {{"POSIX", "", "de_DE", "es"}, std::nullopt},
        {{"", "", "", "es"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const LocaleVariables& l = c.locale;
        EXPECT_EQ(detect_system_language(l), c.expected)
            << "LC_ALL=" << l.lc_all << " LC_MESSAGES=" << l.lc_messages << " LANG=" << l.lang
            << " LANGUAGE=" << l.language;
    }
}

TEST(Languages, StoredCodeWinsOverTheSystemAtStartUp) {
    const LocaleVariables german{"", "", "de_DE.UTF-8", ""};
    const LocaleVariables unknown{"", "", "fr_FR.UTF-8", ""};
    struct Case {
        std::optional<std::string_view> stored;
        LocaleVariables locale;
        UiLanguage expected;
    };
    // The system locale counts only when no code is stored. A stored code that isn't recognised,
    // including one in the wrong case, means English even on a German system.
    const Case cases[] = {
        {std::nullopt, german, UiLanguage::German},
        {std::nullopt, unknown, UiLanguage::English},
        {"tr", german, UiLanguage::Turkish},
        {"en", german, UiLanguage::English},
        {"xx", german, UiLanguage::English},  // an unknown stored code is not replaced by the system's
        {"DE", unknown, UiLanguage::English},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(start_up_language(c.stored, c.locale), c.expected) << (c.stored ? *c.stored : "(none)");
    }
}

// Run alone, as CTest runs each test, this is the first use of the Turkish map.
TEST(Translate, ConcurrentFirstUseBuildsOneMap) {
    // Sized before any thread starts, so the vector never reallocates and each thread writes its
    // own element without a lock.
    std::vector<std::string_view> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&results, i] { results[i] = translate_in(UiLanguage::Turkish, "Sort"); });
    }
    // Joining first makes every result visible to this thread before it is read, and a std::thread
    // destroyed while still joinable would end the program.
    for (std::thread& t : threads) t.join();
    for (std::string_view r : results) {
        EXPECT_EQ(r, "Sırala");
        EXPECT_EQ(r.data(), results[0].data());  // the same static table text
    }
}

}  // namespace
}  // namespace quorvel
