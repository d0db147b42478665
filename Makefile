# The README's two commands: `make run` and `make test`. Each does its own set-up.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

# What `make run` needs: the program and the modules it opens.
PROGRAM_TARGETS = tallowbrine tallowbrine_taglib

.PHONY: deps deps-test deps-bench configure build program run install uninstall test test-unit test-ui test-sanitize fuzz bench clean

# What building and running the program needs; the tests' tools come with
# `make test` (and the other test targets), the benchmarks' peers with `make bench`.
deps:
	@bash scripts/install-deps
deps-test:
	@bash scripts/install-deps --test
deps-bench:
	@bash scripts/install-deps --bench

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
# A build folder already configured is not configured again for the program
# (ninja runs cmake itself when a CMakeLists.txt or a globbed folder changes),
# unless CMAKE_FLAGS are given; the tests' build always is, so that it finds
# the tools `make test` has just installed.
define configure_build
	@[ -f $(BUILD)/CMakeCache.txt ] || echo "Configuring the build in $(BUILD)/ (cmake)"
	@$(if $(2)$(strip $(CMAKE_FLAGS)),,[ -f $(BUILD)/build.ninja ] ||) $(1) $(CONFIGURE)
endef

configure: deps
	$(call configure_build,)

# Each build says first how many steps it has at most. A dry run cannot say
# what is left: with globbed sources it stops where CMake checks its folders.
define announce_build
	@steps=$$(ninja -C $(BUILD) -t commands $(1) 2>/dev/null | wc -l); \
	  echo "Building $(2): at most $$steps steps (ccache makes repeated ones quick)"
endef

# Everything: the program, the tests and the benchmarks' libraries.
build: deps-test
	$(call configure_build,,always)
	$(call announce_build,,the program and its tests)
	@cmake --build $(BUILD) -j $(JOBS)

program: configure
	$(call announce_build,$(PROGRAM_TARGETS),the program)
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS)

run: program
	./$(BUILD)/tallowbrine $(ARGS)

# A copy for every user of this machine (or of PREFIX): `make install
# PREFIX=/usr/local`, `DESTDIR` for a staging folder. `make uninstall` takes
# away every file the last install from this build put in place (a staged
# one with its DESTDIR again).
# `sudo make install` builds as the user who called sudo, so no file in
# their tree belongs to root afterwards; only the copy into PREFIX runs as root.
PREFIX ?= /usr/local
install: deps
	@bash scripts/as-caller --own $(BUILD)
	$(call configure_build,bash scripts/as-caller)
	$(call announce_build,$(PROGRAM_TARGETS) tb_desktop_files,the program)
	@bash scripts/as-caller cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS) tb_desktop_files
	@cmake --install $(BUILD) --prefix $(PREFIX)
	@bash scripts/as-caller --own $(BUILD)/install_manifest.txt

uninstall:
	@cmake -DMANIFEST=$(abspath $(BUILD))/install_manifest.txt -P cmake/Uninstall.cmake

# Every test waits for the condition it needs, so none is run twice: a
# failure is a fault. The test displays repeat no key (-r): on a loaded
# machine the server can run its repeat timer before a typed key's release
# arrives, and one Enter becomes three.
test: build
	@cd $(BUILD) && ctest --no-tests=ignore -L unit --output-on-failure -j $(JOBS)
	@cd $(BUILD) && LC_ALL=fr_FR.UTF-8 ctest --no-tests=ignore -L unit --output-on-failure -j $(JOBS)
	@cd $(BUILD) && ctest --no-tests=ignore -L net --output-on-failure -j $(JOBS)
	@cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" dbus-run-session -- ctest --no-tests=ignore -L ui -LE own-display --output-on-failure -j 1
	@cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" dbus-run-session -- ctest --no-tests=ignore -L own-display --output-on-failure -j 1
	@cd $(BUILD) && ctest --no-tests=ignore -L orca --output-on-failure -j 1

# Built with clang, whose libFuzzer the fuzzers need: the logic libraries
# carry the fuzzers' instrumentation as well, so `make fuzz
# FUZZ_BUILD=$(ASAN_BUILD)` runs them from this build, nothing compiled
# twice. Line tables are all a sanitizer report needs: full debug
# information in every test executable would take several times the disk.
test-sanitize: deps-test
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DTB_SANITIZE=ON -DTB_FUZZ=ON -DTB_WITH_UI=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target tb_unit_tests
	@cd $(ASAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp \
	  ctest --no-tests=ignore -L unit --output-on-failure -j $(JOBS)

FUZZ_SECONDS ?= 30
FUZZ_BUILD ?= build-fuzz
fuzz: deps-test
	@FUZZ_BUILD=$(FUZZ_BUILD) bash scripts/run-fuzzers $(FUZZ_SECONDS)

bench: deps-bench
	@$(MAKE) --no-print-directory build
	@cmake --build $(BUILD) --target benchmarks -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
