# The two commands of the README: `make test` and `make run`.
BUILD ?= build
JOBS ?= $(shell nproc)
# The platform the user chose, if any, before the tests' offscreen default fills it in.
USER_QPA_PLATFORM := $(QT_QPA_PLATFORM)
export QT_QPA_PLATFORM ?= offscreen

.PHONY: setup configure build test run fuzz clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 300

# Starts the main program over the simulators, on the display when there is one.
run: build
	TARVEX_USER_QPA_PLATFORM="$(USER_QPA_PLATFORM)" bash scripts/run-station $(BUILD)/bin/TefStation

# Builds the fuzz targets with clang and libFuzzer in build-fuzz/ and runs each one for
# FUZZ_SECONDS (5 minutes by default); FUZZ_TARGETS picks some, FUZZ_PARALLEL runs several at once.
FUZZ_SECONDS ?= 300
FUZZ_PARALLEL ?= 1
fuzz:
	bash scripts/setup --fuzz
	FUZZ_BUILD=build-fuzz FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_PARALLEL=$(FUZZ_PARALLEL) JOBS=$(JOBS) \
	  bash fuzz/run.sh $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD)
