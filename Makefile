# Front door. `make run` and `make test` set up whatever a fresh Debian
# machine is missing, build, and then run the program or every test.
BUILD ?= build
JOBS ?= $(shell nproc)
# `make install` puts the program under PREFIX, inside DESTDIR when that is set.
PREFIX ?= /usr/local

.PHONY: run test build deps configure clean install package
.PHONY: debian13-root test-debian13 package-debian13 pages-deps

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

# The same build, tests and package on Debian 13 (trixie), in a root under
# build/ that holds its build and test packages (made once, and again when
# install-deps' list for trixie changes), built in build/debian13. The pages'
# node_modules come from this machine's npm (their native parts, esbuild's and
# Rollup's, run on either release). scripts/in-root runs a command in there.
DEBIAN13_ROOT ?= build/debian13-build
DEBIAN13_BUILD ?= build/debian13

debian13-root:
	scripts/debian13-root $(DEBIAN13_ROOT) $$(scripts/install-deps --list trixie)

pages-deps:
	scripts/install-deps --pages

test-debian13: debian13-root pages-deps
	scripts/in-root $(DEBIAN13_ROOT) make test BUILD=$(DEBIAN13_BUILD) JOBS=$(JOBS)

# $(DEBIAN13_BUILD)/bannerfly_<version>_amd64.deb, for Debian 13 only
package-debian13: debian13-root pages-deps
	scripts/in-root $(DEBIAN13_ROOT) make package BUILD=$(DEBIAN13_BUILD) JOBS=$(JOBS)

clean:
	rm -rf $(BUILD) dist
