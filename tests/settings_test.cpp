/*
 * Checks how engine settings are read from variables and how installed settings reach the index
 * and search thread counts. The first test hands name and value pairs and a processor count of 4
 * to settings_from_variables, so its expectations do not hang on the machine. The second changes
 * the shared engine settings through scoped objects, which must end before the earlier values can
 * be compared again.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "index.h"
#include "search/parallel.h"
#include "support/engine_settings.h"

namespace quorvel {
namespace {

using test::settings_from_variables;

TEST(EngineSettings, ReadFromTheVariablesWithTheirDocumentedRules) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> variables;
        EngineSettings expected;
    };
    // Starts from the defaults and changes the named fields, so the comparison also catches a
    // variable that touches a field it should not.
    const auto with = [](auto change) {
        EngineSettings s;
        change(s);
        return s;
    };
    // Numbers out of range are clamped, 0 to 1 and 99 to 16, but "-1" is no valid count and gives
    // the processor count, 4. "lots" still sets fake_free, with no number in it, which differs
    // from leaving it unset. A plus sign is accepted for thread counts and free space, not for the
    // walk limit.
    const Case cases[] = {
        {"nothing set", {}, {}},
        {"force flags set even when empty", {{"QUORVEL_FORCE_CHUNKED", ""}, {"QUORVEL_FORCE_PREAD", "0"}},
         with([](EngineSettings& s) { s.force_chunked = s.force_pread = true; })},
        {"thread counts", {{"QUORVEL_INDEX_THREADS", " +3 "}, {"QUORVEL_SEARCH_THREADS", "2"}},
         with([](EngineSettings& s) { s.index_threads = 3, s.search_threads = 2; })},
        {"thread counts clamped", {{"QUORVEL_INDEX_THREADS", "0"}, {"QUORVEL_SEARCH_THREADS", "99"}},
         with([](EngineSettings& s) { s.index_threads = 1, s.search_threads = 16; })},
        {"bad thread counts fall back on the processors",
         {{"QUORVEL_INDEX_THREADS", "many"}, {"QUORVEL_SEARCH_THREADS", "-1"}},
         with([](EngineSettings& s) { s.index_threads = 4, s.search_threads = 4; })},
        {"fake free space", {{"QUORVEL_FAKE_FREE", "+1024"}},
         with([](EngineSettings& s) { s.fake_free = FreeSpaceOverride{1024}; })},
        {"fake free space not a number: unknown", {{"QUORVEL_FAKE_FREE", "lots"}},
         with([](EngineSettings& s) { s.fake_free = FreeSpaceOverride{}; })},
        {"remote settings", {{"QUORVEL_SSH_CONFIG", "/t/cfg"}, {"QUORVEL_S3_ENDPOINT", "localhost:9"}, {"QUORVEL_CA_BUNDLE", "/t/ca.pem"}},
         with([](EngineSettings& s) {
             s.remote.ssh_config = "/t/cfg";
             s.remote.s3_endpoint = "localhost:9";
             s.remote.ca_bundle = "/t/ca.pem";
         })},
        {"empty endpoint and bundle keep the defaults", {{"QUORVEL_S3_ENDPOINT", ""}, {"QUORVEL_CA_BUNDLE", ""}}, {}},
        {"a folder walk limit", {{"QUORVEL_FOLDER_WALK_LIMIT", "2000"}},
         with([](EngineSettings& s) { s.folder_walk_limit = 2000; })},
        {"a folder walk limit of zero keeps the default", {{"QUORVEL_FOLDER_WALK_LIMIT", "0"}}, {}},
        {"a signed folder walk limit keeps the default", {{"QUORVEL_FOLDER_WALK_LIMIT", "+5"}}, {}},
        {"a wordy folder walk limit keeps the default", {{"QUORVEL_FOLDER_WALK_LIMIT", "many"}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings_from_variables(c.variables, 4), c.expected) << c.name;
    }
}

TEST(EngineSettings, InstalledValuesReachTheEnginesAndScopesRestoreThem) {
    const EngineSettings before = engine_settings();
    {
        test::ScopedEngineSettings scoped([](EngineSettings& s) {
            s.index_threads = 7;
            s.search_threads = 3;
        });
        EXPECT_EQ(index_thread_count(), 7u);
        EXPECT_EQ(search_thread_count(), 3u);
    }
    EXPECT_EQ(engine_settings(), before);
    // With default settings the counts follow the processors, so the expected values are computed
    // from this machine's own count.
    test::ScopedEngineSettings unset([](EngineSettings& s) { s = EngineSettings{}; });
    EXPECT_EQ(index_thread_count(), index_thread_count_from(nullptr, std::thread::hardware_concurrency()));
    EXPECT_EQ(search_thread_count(), search_threads_from(std::nullopt, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace quorvel
