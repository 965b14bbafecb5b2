# Front door. `make run` and `make test` set up whatever a fresh Debian
# machine is missing, build, and then run the program or every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps configure clean

run: build
	./$(BUILD)/bannerfly

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

deps:
	scripts/install-deps

clean:
	rm -rf $(BUILD) dist
