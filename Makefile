# The README's two commands: `make run` and `make test`. Each does its own set-up.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test test-unit test-ui test-sanitize fuzz bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tallowbrine $(ARGS)

# Every test waits for the condition it needs, so none is run twice: a
# failure is a fault.
test: build
	@cd $(BUILD) && ctest --no-tests=ignore -L unit --output-on-failure -j $(JOBS)
	@cd $(BUILD) && LC_ALL=fr_FR.UTF-8 ctest --no-tests=ignore -L unit --output-on-failure -j $(JOBS)
	@cd $(BUILD) && ctest --no-tests=ignore -L net --output-on-failure -j $(JOBS)
	@cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- ctest --no-tests=ignore -L ui --output-on-failure -j 1
	@cd $(BUILD) && ctest --no-tests=ignore -L orca --output-on-failure -j 1

test-sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=ON -DTB_WITH_UI=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp \
	  ctest --no-tests=ignore -L unit --output-on-failure -j $(JOBS)

FUZZ_SECONDS ?= 30
fuzz: deps
	@bash scripts/run-fuzzers $(FUZZ_SECONDS)

bench: build
	@cmake --build $(BUILD) --target benchmarks -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
