# The front door: `make run`, `make test`, `make bench`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The window when a display is available, otherwise the browser host.
run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  exec $(BUILD_DIR)/corvanite; \
	else \
	  exec $(BUILD_DIR)/corvanite --serve; \
	fi

# The browser tests drive Debian's Chromium against the browser host just built.
test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@cd ui && ./node_modules/.bin/vitest run
	@cd ui && CORVANITE_BIN=$(abspath $(BUILD_DIR))/corvanite npm run --silent e2e

# After the back end's benchmarks, the list and the board in Chromium.
bench: build
	@$(BUILD_DIR)/corvanite_bench
	@cd ui && CORVANITE_BIN=$(abspath $(BUILD_DIR))/corvanite npm run --silent bench

clean:
	@rm -rf $(BUILD_DIR)
