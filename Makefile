# Thin wrapper around CMake and the helper scripts. The two commands a new
# machine needs are `make run` and `make test`; both set everything up.
BUILD ?= build
STATE ?= $(or $(XDG_STATE_HOME),$(HOME)/.local/state)/vesk-wallet
PYTHON ?= /usr/bin/python3
JOBS ?= $(shell nproc)
# One test entry more than there are cores: the entries spend about a sixth
# of their time waiting (polls, timers, services), and the extra one keeps
# every core busy meanwhile (2 cores: 308 s against 343 s with `ctest -j2`).
TEST_JOBS ?= $(shell echo $$(( $$(nproc) + 1 )))
PREFIX ?= /usr/local

.PHONY: all build deps configure run test bench fuzz stack-stop install package clean

all: build

deps:
	@scripts/deps.sh

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: deps build
	@scripts/run.sh $(BUILD) "$(STATE)" $(PYTHON)

test: deps build
	@cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 900

bench: deps configure
	@cmake --build $(BUILD) -j $(JOBS) --target vesk_benchmarks
	@scripts/bench.sh $(BUILD)

fuzz: deps
	@tests/fuzz/run.sh $(or $(SECONDS),180)

# Installs the app (executable, desktop entry, icons, metainfo, man page) under
# PREFIX; DESTDIR, when set, is prepended as usual for staged installs. An
# existing build is brought up to date without configuring again, so that
# `make && sudo make install` leaves no root-owned files in the build folder.
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS)
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package vesk-wallet_<version>_<arch>.deb, written into BUILD.
package: build
	@cmake --build $(BUILD) --target package

stack-stop:
	@$(PYTHON) siblings/demo/plimbotctl stop --state "$(STATE)/demo" || true
	@$(PYTHON) siblings/stack stop --state "$(STATE)/services" || true

clean:
	@rm -rf $(BUILD)
