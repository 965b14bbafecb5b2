# Front door. `make run` and `make test` set up whatever a fresh Debian
# machine is missing, build, and then run the program or every test.
BUILD ?= build
JOBS ?= $(shell nproc)
# `make install` puts the program under PREFIX, inside DESTDIR when that is set.
PREFIX ?= /usr/local

.PHONY: run test test-long test-desktops build deps configure clean install package
.PHONY: debian13-root test-debian13 package-debian13 pages-deps

run: build
	./$(BUILD)/bannerfly

# Two places more than cores: the tests on a display (which mostly wait) and
# one processor-bound check at a time, beside the short tests (CMakeLists.txt).
test: build
	cd $(BUILD) && ctest --output-on-failure -j$$(($(JOBS) + 2)) --resource-spec-file display-slots.json -LE long

# The tests that wait out real time for minutes (a screen locked past the
# 10 minutes after a meeting's start), kept out of `make test`.
test-long: build
	cd $(BUILD) && ctest --output-on-failure -L long

# The two commands, menu entry, metadata and icons, as the .deb installs them.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The end-to-end tests on newer desktops than Debian 12's: GNOME 48, KDE
# Plasma 6 and sway 1.10, whose compositors come from a Debian 13 root made
# once under $(BUILD) and kept while this list stays the same
# (docs/desktops.md). Each desktop's tests run on their own, all of them even
# when one fails.
DESKTOP_PACKAGES = mutter kwin-wayland sway xwayland dbus dbus-daemon fonts-dejavu-core \
	pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
test-desktops: build
	scripts/debian13-root $(BUILD)/debian13-desktops $(DESKTOP_PACKAGES)
	failed=""; for desktop in Gnome48 KWin6 Sway110; do \
	  BANNERFLY_BIN=$(BUILD)/bannerfly BANNERFLY_DESKTOPS_ROOT=$(BUILD)/debian13-desktops \
	    /usr/bin/python3 tests/desktops/test_desktops.py $$desktop || failed="$$failed $$desktop"; \
	done; [ -z "$$failed" ] || { echo "failed:$$failed" >&2; exit 1; }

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
