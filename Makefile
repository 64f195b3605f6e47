# Thin wrapper over CMake: `make run` starts jd, `make test` runs every test.
BUILD      := build
TEST_BUILD := build-test
JOBS       := $(shell nproc 2>/dev/null || echo 2)

PREFIX     ?= /usr/local

.PHONY: all build run test bench install format clean

all: build

build:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) --target jd

run: build
	@./$(BUILD)/jd

test:
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJD_SANITIZE=ON -DJD_TESTS=ON -DJD_WERROR=ON >/dev/null
	@cmake --build $(TEST_BUILD)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@bench/run_all.sh

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
