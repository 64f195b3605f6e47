# Thin wrapper over CMake: `make run` starts jd, `make test` runs every test (the
# ThreadSanitizer run, `make tsan`, with them), `make deb` makes the Debian package. Each target
# first installs the Debian packages it needs that are missing (tools/setup.sh, from the list
# tools/packages.txt).
BUILD      := build
TEST_BUILD := build-test
FUZZ_BUILD := build-fuzz
TSAN_BUILD := build-tsan
FUZZ_SECONDS ?= 60
JOBS       := $(shell nproc 2>/dev/null || echo 2)

PREFIX     ?= /usr/local
SETUP      := tools/setup.sh

.PHONY: all build run test tsan crash deb bench fuzz install format clean

all: build

build:
	@$(SETUP) build
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) --target jd

run: build
	@./$(BUILD)/jd

test:
	@$(SETUP) build test deb
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJD_SANITIZE=ON -DJD_TESTS=ON -DJD_WERROR=ON >/dev/null
	@cmake --build $(TEST_BUILD)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory tsan

# The tests of what threads and signal handlers share, under ThreadSanitizer, in a build of
# their own; any report fails them.
tsan:
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJD_TSAN=ON -DJD_WERROR=ON >/dev/null
	@cmake --build $(TSAN_BUILD)
	@cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every crash point of every image command in every container, in the test build: make test
# proves every command on the raw, D88 and FDD images and the first ones on the others.
crash:
	@$(SETUP) build test
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJD_SANITIZE=ON -DJD_TESTS=ON -DJD_WERROR=ON >/dev/null
	@cmake --build $(TEST_BUILD) --target test_platform
	@cd $(TEST_BUILD) && JD_CRASH_EVERY=1 ctest -R 'CrashPoints' --output-on-failure -j $(JOBS)

# The package from the release build, checked by lintian: $(BUILD)/jd_<version>_<arch>.deb.
deb: build
	@$(SETUP) deb
	@rm -f $(BUILD)/jd_*.deb
	@cmake --build $(BUILD) --target package
	@lintian --fail-on error $(BUILD)/jd_*.deb

bench: build
	@bench/run_all.sh

# Each fuzz target for FUZZ_SECONDS from its seed corpus; what it finds new is kept in
# $(FUZZ_BUILD)/corpus/<name> for the next run. The paths are absolute: the targets change
# their working directory to a drive of their own. Then the whole crash-point run.
fuzz:
	@$(SETUP) build fuzz
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DJD_SANITIZE=ON -DJD_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD)
	@for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
		n=$${f##*/fuzz_}; mkdir -p $(FUZZ_BUILD)/corpus/$$n; \
		$(CURDIR)/$$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=20 \
			-artifact_prefix=$(CURDIR)/$(FUZZ_BUILD)/ \
			$(CURDIR)/$(FUZZ_BUILD)/corpus/$$n $(CURDIR)/tests/fuzz/$$n || exit 1; \
	done
	@$(MAKE) --no-print-directory crash

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
