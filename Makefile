# The front door: `make run`, `make test`, `make bench`.
BUILD_DIR ?= build
SANITIZE_BUILD_DIR ?= build-sanitize
ODR_BUILD_DIR ?= build-odr
JOBS ?= $(shell nproc)
# Where `make install` puts the application; DESTDIR, when set, is put in front of it.
PREFIX ?= /usr/local

.PHONY: all deps configure build run test bench sanitize odr commands-ts records-ts install uninstall package clean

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

# The executable, its window module, desktop entry, icon and metainfo under PREFIX.
# The list of installed files is kept apart from CMake's own, which every install
# (the tests' staged one too) writes anew.
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	@cp $(BUILD_DIR)/install_manifest.txt $(BUILD_DIR)/installed_files.txt

# Removes what `make install` put in place, by the list it kept.
uninstall:
	@if [ -f $(BUILD_DIR)/installed_files.txt ]; then \
	  xargs -d '\n' rm -f -- < $(BUILD_DIR)/installed_files.txt && rm $(BUILD_DIR)/installed_files.txt; \
	else \
	  echo "nothing to uninstall: $(BUILD_DIR)/installed_files.txt is missing"; \
	fi

# A Debian package of the same tree, in $(BUILD_DIR)/corvanite_<version>_<arch>.deb.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

# The page's list of commands, written from the back end's command table.
commands-ts: build
	@$(BUILD_DIR)/corvanite_commands_ts > ui/src/bridge/commands.ts

# The page's record types, written from the records' field descriptors. Only the
# generator is built first: the page's own build checks its types against the file.
records-ts: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target corvanite_records_ts
	@$(BUILD_DIR)/corvanite_records_ts > ui/src/bridge/records.ts

# The page's hooks are checked before its tests run; the browser tests drive
# Debian's Chromium against the browser host just built. Each step fails when it
# leaves a process of its own running, and names it (scripts/without-leftovers.py).
WITHOUT_LEFTOVERS = python3 $(abspath scripts/without-leftovers.py)
test: build
	@$(WITHOUT_LEFTOVERS) ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@cd ui && $(WITHOUT_LEFTOVERS) npm run --silent lint
	@cd ui && $(WITHOUT_LEFTOVERS) ./node_modules/.bin/vitest run
	@cd ui && CORVANITE_BIN=$(abspath $(BUILD_DIR))/corvanite $(WITHOUT_LEFTOVERS) npm run --silent e2e

# After the back end's benchmarks, the list and the board in Chromium.
bench: build
	@$(BUILD_DIR)/corvanite_bench
	@cd ui && CORVANITE_BIN=$(abspath $(BUILD_DIR))/corvanite npm run --silent bench

# The C++ tests built and run with AddressSanitizer and UndefinedBehaviorSanitizer in
# a build folder of their own. Leaks inside the window's third-party libraries are
# suppressed; any other report fails the test that caused it. The checker does not
# track the thread-local storage of modules loaded at run time (the window and the
# libraries it brings): it misreads this glibc's records of it and crashes at exit.
sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANITE_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0 \
	  LSAN_OPTIONS=suppressions=$(abspath tests/support/lsan_suppressions.txt):print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD_DIR) --output-on-failure -j $(JOBS)

# The executable, which holds the whole back end, linked with link-time optimisation in
# a build folder of its own (unoptimised, to stay quick): a class defined differently
# in two places under one name fails the link.
odr: deps
	@cmake -S . -B $(ODR_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=None -DCORVANITE_ODR_CHECK=ON >/dev/null
	@cmake --build $(ODR_BUILD_DIR) -j $(JOBS) --target corvanite

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR) $(ODR_BUILD_DIR)
