# make run   — install missing packages, build, start the server headless
# make test  — install missing packages, build, run every test
# make bench — install missing packages, build, run the benchmarks

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ ! -x $(BUILD_DIR)/bin/orvanth ]; then echo "The server is not built yet: $(BUILD_DIR)/bin/orvanth does not exist."; exit 1; fi
	$(BUILD_DIR)/bin/orvanth --headless

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/run-benchmarks.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-sanitize
