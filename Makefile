# The two commands a new user runs:
#   make run   installs what is missing, builds, and starts the editor (ARGS="..." for its
#              command line)
#   make test  installs what is missing, builds, and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

# `make install` puts the editor under $(PREFIX) (inside $(DESTDIR) when set, for staging).
PREFIX ?= /usr/local
DESTDIR ?=

FUZZ_TARGET ?= wav
FUZZ_SECONDS ?= 600

.PHONY: deps configure build run test test-sanitize test-release test-buffer-store test-clang format format-check install uninstall deb test-package fuzz bench clean web web-deps test-web

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quivar $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same suite under the address and undefined-behaviour sanitizers.
test-sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIVAR_SANITIZE=ON -DQUIVAR_BENCH=OFF > /dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

# The suite built as a user who picks the Release build type gets it (-O3, no debug
# information): every build type must stay green.
test-release: deps
	@cmake -S . -B $(BUILD)-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIVAR_BENCH=OFF > /dev/null
	@cmake --build $(BUILD)-release -j $(JOBS)
	cd $(BUILD)-release && ctest --output-on-failure -j $(JOBS)

# The suite with the EMS driver's pages in one buffer, every physical page a copy (the store
# of hosts without memory files), as the default of every machine the tests make.
test-buffer-store: deps
	@cmake -S . -B $(BUILD)-buffer -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVAR_EMS_STORE=buffer -DQUIVAR_BENCH=OFF > /dev/null
	@cmake --build $(BUILD)-buffer -j $(JOBS)
	cd $(BUILD)-buffer && ctest --output-on-failure -j $(JOBS)

# The suite built with clang (its narrow literals are made Shift-JIS by the rewriting launcher
# of cmake/sjis_literals.cmake, since only GCC has -fexec-charset=CP932).
test-clang: deps
	@cmake -S . -B $(BUILD)-clang -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVAR_BENCH=OFF > /dev/null
	@cmake --build $(BUILD)-clang -j $(JOBS)
	cd $(BUILD)-clang && ctest --output-on-failure -j $(JOBS)

# The executables, the desktop entry, the icons and the manual pages, as a desktop program
# installs them; uninstall removes what the last `make install` put down (its own list:
# any other `cmake --install`, such as the tests', rewrites CMake's manifest).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > $(BUILD)/installed_files.txt

uninstall:
	@test -f $(BUILD)/installed_files.txt || { echo "uninstall: nothing was installed from $(BUILD)"; exit 1; }
	xargs -d '\n' rm -fv < $(BUILD)/installed_files.txt
	@rm -f $(BUILD)/installed_files.txt

# The Debian package $(BUILD)/quivar_<version>_<arch>.deb (CPack; installs under /usr).
deb: build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/quivar_*.deb

# The package checked with dpkg-deb, installed with apt-get, both commands run from the
# PATH, and removed again.
# Every C++ file as .clang-format has it: `make format` rewrites them, `make format-check`
# (CI runs it) names those that differ.
format: deps
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

format-check: deps
	@bad=$$(git ls-files '*.cpp' '*.hpp' | while read -r f; do clang-format --dry-run --Werror "$$f" >/dev/null 2>&1 || echo "$$f"; done); \
	if [ -n "$$bad" ]; then echo "not formatted (make format):"; echo "$$bad"; exit 1; fi

test-package: deb
	bash packaging/check-deb.sh $(BUILD)

# Coverage-guided fuzzing of one reader (FUZZ_TARGET = vx, pvi, raw or wav) for FUZZ_SECONDS,
# with clang's libFuzzer under the address and undefined-behaviour sanitizers: all inputs in
# one process on one machine, the scratch files on /dev/shm where there is one. It prints the
# executions and their rate, and fails on a finding (kept in $(BUILD)-fuzz/findings-*/); the
# inputs it found worth keeping stay in $(BUILD)-fuzz/corpus-*/ for the next run. The
# per-input leak check is off: the one machine keeps its caches from input to input, which
# sent most inputs through a whole-heap leak scan (a third of the time); the seeds' replay
# under make test-sanitize checks for leaks at exit.
fuzz: deps
	@cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVAR_SANITIZE=ON -DQUIVAR_LIBFUZZER=ON -DQUIVAR_BENCH=OFF > /dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_$(FUZZ_TARGET)
	@out=$(BUILD)-fuzz; mkdir -p $$out/corpus-$(FUZZ_TARGET) $$out/findings-$(FUZZ_TARGET); \
	  echo "fuzz: fuzz_$(FUZZ_TARGET) for $(FUZZ_SECONDS) s (log: $$out/fuzz-$(FUZZ_TARGET).log)"; \
	  $$out/tests/fuzz/fuzz_$(FUZZ_TARGET) -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -detect_leaks=0 \
	    -artifact_prefix=$$out/findings-$(FUZZ_TARGET)/ $$out/corpus-$(FUZZ_TARGET) tests/fuzz/corpus/$(FUZZ_TARGET) \
	    > $$out/fuzz-$(FUZZ_TARGET).log 2>&1; status=$$?; \
	  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' $$out/fuzz-$(FUZZ_TARGET).log; \
	  grep -E '^#[0-9]+[[:space:]]+DONE' $$out/fuzz-$(FUZZ_TARGET).log | tail -1; \
	  if [ $$status -ne 0 ]; then tail -40 $$out/fuzz-$(FUZZ_TARGET).log; fi; exit $$status

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(WEB_BUILD) $(BUILD) $(BUILD)-sanitize $(BUILD)-release $(BUILD)-buffer $(BUILD)-clang $(BUILD)-fuzz

# The browser build (build-web/: index.html, quivar.js and quivar.wasm for the page,
# quivar-node.js and the quivar wrapper for node), with Debian's emscripten (install-deps.sh
# --web). The font image and the CP932 tables come from the native tree. emcc's optimizer
# needs Debian's node modules; emscripten 3.1.6's glue needs node without its fetch.
WEB_BUILD ?= build-web
WEB_ENV = NODE_PATH=/usr/share/nodejs EM_NODE_JS="$$(command -v node)"

web-deps:
	@bash scripts/install-deps.sh --web

web: web-deps configure
	@cmake --build $(BUILD) -j $(JOBS) --target quivar_machine
	@$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DQUIVAR_NATIVE_BUILD=$(abspath $(BUILD)) > /dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	@printf '#!/bin/sh\nexec node --no-experimental-fetch "$$(dirname "$$0")/quivar-node.js" "$$@"\n' > $(WEB_BUILD)/quivar
	@chmod +x $(WEB_BUILD)/quivar
	@ls -l $(WEB_BUILD)/quivar.wasm $(WEB_BUILD)/quivar.js $(WEB_BUILD)/index.html

# The browser build's tests, all on 127.0.0.1 or no network at all: the unit suites built for
# wasm under node (tests/web/run_unit_suites.sh names the tests left out and why), the node
# build's stop at a wait under a function its ASYNCIFY list lacks, the same
# scripts on the native editor and on the wasm build under node with the same screens and
# files, then the end-to-end suite with the wasm build as its editor, then the page in
# headless Chromium over the DevTools protocol (tests/web/smoke.mjs).
# Two end-to-end tests ask what wasm has not: memory files (PC98_EMS_STORE=memfd), and
# whether another process is alive (kill(pid, 0), for the folder of a run that died; the
# page never keeps a run's folder, so it never meets one).
WEB_E2E_NOT_APPLICABLE = EmsStoreTest.TheSameScreensAndFilesOnBothStores:KeptFilesTest.TheFolderOfARunThatDiedIsClearedAtTheNextStart

test-web: web build
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target quivar_web_unit_suites
	bash tests/web/run_unit_suites.sh $(abspath $(WEB_BUILD))
	@$(WEB_ENV) bash tests/web/missed_wait_stops.sh $(abspath $(WEB_BUILD))
	bash tests/web/compare_native.sh $(abspath $(BUILD))/quivar $(abspath $(WEB_BUILD))/quivar
	cd $(BUILD) && QUIVAR_E2E_EDITOR=$(abspath $(WEB_BUILD))/quivar ./tests/test_e2e --gtest_brief=1 \
	  --gtest_filter=-$(WEB_E2E_NOT_APPLICABLE)
	node --experimental-websocket tests/web/smoke.mjs $(abspath $(WEB_BUILD)) $(abspath $(BUILD))/quivar
