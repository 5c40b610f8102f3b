# The two everyday commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= 2

.PHONY: all setup run build install package test test-tsan test-core desktop-check soak bench \
	fuzz format format-check lint clean

all: build

setup:
	@./scripts/setup.sh

build: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	./build/release/bin/nuvro-link $(ARGS)

# `make install` puts the programs and their desktop files under PREFIX (DESTDIR, when set, in
# front of every path); `make package` makes the Debian package in build/release/. Set
# NUVRO_USB_VENDOR and NUVRO_USB_PRODUCT (4 hex digits each) for a udev rule that matches NUVRO
# only.
PREFIX ?= /usr/local
NUVRO_USB_VENDOR ?=
NUVRO_USB_PRODUCT ?=
USB_IDS = -DNUVRO_USB_VENDOR=$(NUVRO_USB_VENDOR) -DNUVRO_USB_PRODUCT=$(NUVRO_USB_PRODUCT)
INSTALL_TARGETS := nuvro-link nuvro-link-desktop nuvro-link-twin nuvro-statusline nuvro-sim nuvro_icons nuvro_changelog

install: setup
	cmake --preset release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(USB_IDS)
	cmake --build --preset release -j $(JOBS) --target $(INSTALL_TARGETS)
	DESTDIR="$(DESTDIR)" cmake --install build/release

package: setup
	cmake --preset release -DCMAKE_INSTALL_PREFIX=/usr $(USB_IDS)
	cmake --build --preset release -j $(JOBS) --target $(INSTALL_TARGETS)
	cd build/release && cpack -G DEB

test: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

# Only the executables whose tests carry the "threads" label (and the simulator they drive).
TSAN_TARGETS := nuvro_support_thread_tests nuvro_link_tests nuvro_engine_sim_tests \
	nuvro_engine_soak_tests nuvro_app_thread_tests nuvro_history_tests nuvro-sim

test-tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TARGETS)
	ctest --preset tsan -j $(JOBS)

# The core without Qt: proves it never needs it.
test-core: setup
	cmake --preset core
	cmake --build --preset core -j $(JOBS)
	ctest --preset core -j $(JOBS)

# The optimised desktop app on a private headless sway with Waybar: its tray icon, popover and
# Waybar module, under XWayland and natively (scripts/desktop_check.py). Where sway or Waybar
# cannot start it says why and passes; DESKTOP_CHECK_ARGS=--require makes that a failure.
DESKTOP_CHECK_ARGS ?=
desktop-check: build
	/usr/bin/python3 scripts/desktop_check.py $(DESKTOP_CHECK_ARGS)

# The headless program in real time against the simulator's fault sets and misbehaving loopback
# providers; SOAK_SECONDS long (not part of `make test`).
SOAK_SECONDS ?= 600
soak: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target nuvro-link nuvro-sim
	SOAK_SECONDS=$(SOAK_SECONDS) python3 scripts/soak.py

bench: setup
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

# libFuzzer targets (clang, ASan+UBSan), each run for FUZZ_SECONDS on a copy of its seeds;
# FUZZ_TARGETS names some of them (default: all).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz.sh $(FUZZ_TARGETS)

SOURCES = find src tests tools bench fuzz \( -name '*.cpp' -o -name '*.h' -o -name '*.mm' \) 2>/dev/null

format:
	$(SOURCES) | xargs clang-format -i

# Fails on any file the project's clang-format would change (CI runs it).
format-check: setup
	$(SOURCES) | xargs clang-format --dry-run -Werror

# clang-tidy with the checks in .clang-tidy over our sources, from the dev build's compile
# commands (configured here when missing).
lint: setup
	test -f build/dev/compile_commands.json || cmake --preset dev
	run-clang-tidy-14 -quiet -p build/dev -j $(JOBS) '^$(CURDIR)/(src|tools)/'

clean:
	rm -rf build
