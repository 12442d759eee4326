# Two entry points: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
ARGS ?=
# Let ccache reuse objects between clones in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build run test test-fast test-asan test-tsan bench clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

$(ASAN_BUILD)/build.ninja: | deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON >/dev/null

$(TSAN_BUILD)/build.ninja: | deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON >/dev/null

build: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/quorvel $(ARGS)

# A window case that fails runs once more (tests/app/run_under_xvfb.sh); one that passed only then
# is named in the build's rerun-passes.txt, emptied before each run and listed after it.
RERUNS = rerun-passes.txt
define list_reruns
	if [ -s $(1)/$(RERUNS) ]; then \
		echo "Passed only on their second run in $(1) (first runs in $(1)/Testing/Temporary/LastTest.log):"; \
		sed 's/^/  /' $(1)/$(RERUNS); \
	else \
		echo "No test in $(1) needed a second run."; \
	fi
endef

test-fast: build
	@rm -f $(BUILD)/$(RERUNS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS); status=$$?; cd $(CURDIR); \
		$(call list_reruns,$(BUILD)); exit $$status

test-asan: deps $(ASAN_BUILD)/build.ninja
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@rm -f $(ASAN_BUILD)/$(RERUNS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		QUORVEL_SANITIZED=1 ctest --output-on-failure -j $(JOBS); status=$$?; cd $(CURDIR); \
		$(call list_reruns,$(ASAN_BUILD)); exit $$status

# Only the concurrency tests, under ThreadSanitizer (see QUORVEL_CONCURRENCY_TESTS in CMakeLists.txt).
test-tsan: deps $(TSAN_BUILD)/build.ninja
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target concurrency_tests
	@cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
		ctest --output-on-failure -j $(JOBS)

# The lists again at the very end, after the concurrency tests.
test: test-fast test-asan test-tsan
	@$(call list_reruns,$(BUILD)); $(call list_reruns,$(ASAN_BUILD))

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
