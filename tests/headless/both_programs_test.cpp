// The windowed program runs the commands too (quorvel --COMMAND), with the window layer linked
// in beside the engines: the same command lines must give the same bytes from both programs.
// The JSON commands walk paths of keys and indexes, a type the window layer uses as well.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

using test::ScratchDir;

const std::string kCli = std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli";
const std::string kWindowed = std::string(QUORVEL_BINARY_DIR) + "/quorvel";

TEST(BothPrograms, JsonPathCommandsGiveTheSameBytes) {
    const ScratchDir dir("both-programs");
    dir.write("a.json", "{\"a\":1,\"b\":{\"c\":[1,2,{\"d\":\"x\"}]},\"gone\":true}\n");
    dir.write("b.json", "{\"b\":{\"c\":[1,3,{\"d\":\"y\"}]},\"a\":2,\"e\":null}\n");
    dir.write("p.json", "{\"meta\":{\"n\":2},\"items\":{\"list\":[{\"x\":1},{\"x\":[2,{\"y\":3}]}]}}\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int code;
    };
    const std::vector<Case> cases = {
        {{"jsondiff", "a.json", "b.json"},
         "$.a: 1 -> 2\n$.b.c[1]: 2 -> 3\n$.b.c[2].d: \"x\" -> \"y\"\n$.gone: removed true\n$.e: added null\n", 1},
        {{"jsondiff", "a.json", "a.json"}, "", 0},
        {{"convert", "p.json", "--to", "jsonl", "--path", "$.items.list"}, "{\"x\":1}\n{\"x\":[2,{\"y\":3}]}\n", 0},
        {{"convert", "p.json", "--to", "jsonl", "--path", "$.items.list[1].x"}, "2\n{\"y\":3}\n", 0},
    };
    for (const std::string& program : {kCli, kWindowed}) {
        for (const Case& c : cases) {
            std::vector<std::string> argv{"env", "-C", dir.path().string(), program};
            argv.push_back(program == kWindowed ? "--" + c.args.front() : c.args.front());
            argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
            const auto run = test::run_child(argv, {{"LC_ALL", "C"}});
            EXPECT_EQ(run.exit_code, c.code) << program << " " << c.args.front() << ": " << run.err;
            EXPECT_EQ(run.out, c.out) << program << " " << c.args.front();
            EXPECT_EQ(run.err, "") << program << " " << c.args.front();
        }
    }
}

}  // namespace
}  // namespace quorvel
