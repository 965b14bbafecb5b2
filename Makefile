# Front door. `make run` and `make test` set up whatever a fresh Debian
# machine is missing, build, and then run the program or every test.
BUILD ?= build
JOBS ?= $(shell nproc)
# `make install` puts the program under PREFIX, inside DESTDIR when that is set.
PREFIX ?= /usr/local

.PHONY: run test build deps configure clean install package

run: build
	./$(BUILD)/bannerfly

# Two places more than cores: the tests on a display (which mostly wait) and
# one processor-bound check at a time, beside the short tests (CMakeLists.txt).
test: build
	cd $(BUILD) && ctest --output-on-failure -j$$(($(JOBS) + 2)) --resource-spec-file display-slots.json

# The two commands, menu entry, metadata and icons, as the .deb installs them.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# $(BUILD)/bannerfly_<version>_amd64.deb
package: build
	cd $(BUILD) && cpack -G DEB

build: configure
	cmake --build $(BUILD) -j$(JOBS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

deps:
	scripts/install-deps

clean:
	rm -rf $(BUILD) dist
