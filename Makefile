# The two commands of the README: `make test` and `make run`.
BUILD ?= build
JOBS ?= $(shell nproc)
export QT_QPA_PLATFORM ?= offscreen

.PHONY: setup configure build test run clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 300

run: build
	@if [ -x $(BUILD)/bin/TefStation ]; then \
	  $(BUILD)/bin/TefStation; \
	else \
	  echo "TefStation (the main program) is not built yet: the libraries are built and tested with 'make test'."; \
	fi

clean:
	rm -rf $(BUILD)
