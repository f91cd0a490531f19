# Entry points: `make run` starts the system on the simulated device,
# `make test` builds and runs every test, `make bench` runs the benchmarks.
JOBS    := $(shell nproc)
# Tests that start the device mostly wait on its timers: on a small machine
# twice as many run side by side as there are cores.
TEST_JOBS := $(shell n=$$(nproc); [ $$n -lt 4 ] && echo $$((2 * n)) || echo $$n)
TESTDIR := build/test
RELDIR  := build/release
CMAKE_GEN := -G Ninja

# TARGET=armhf: the device's platform (ARM 32-bit hard-float, glibc), built
# with Debian's cross compiler against the sysroot scripts/install-deps-armhf
# lays, into build/armhf (tests: build/armhf-test, GCC without sanitizers,
# run under qemu-user). The generators the build runs come from a build for
# this machine in build/host-tools. The device build leaves the benchmarks out;
# scripts/check-device-build then reads every program it made (ARM EABI5
# hard-float, 64-bit time and file offsets).
# Only a TARGET given on make's command line counts: other build tools
# export a TARGET of their own, which must not turn this into another build
# (and which the programs this starts still see as it was).
BUILD_TARGET := $(if $(filter command line,$(origin TARGET)),$(TARGET))
ifeq ($(BUILD_TARGET),armhf)
RELDIR  := build/armhf
TESTDIR := build/armhf-test
HOSTDIR := build/host-tools
CROSS   := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/armhf.cmake \
           -DORVEX_HOST_TOOLS=$(CURDIR)/$(HOSTDIR)/orvex-host-tools.cmake -DORVEX_BENCH=OFF
TEST_CROSS := $(CROSS) -DORVEX_SANITIZE=OFF
else ifneq ($(BUILD_TARGET),)
$(error TARGET=$(BUILD_TARGET): only armhf, or none for this machine)
endif

.PHONY: all deps build test test-configure test-build test-run run bench format clean host-tools

all: build

# make deps sets the machine up (missing packages, kernel settings). make
# build and make test do it first when this clone has not yet (its stamp
# below the build folder), or the package list changed since: once, not in
# each of two builds that run side by side.
# The device's build has a stamp of its own: it also lays the cross
# toolchain and the target's sysroot.
DEPS_STAMP := build/deps$(if $(CROSS),-armhf).stamp
DEPS_CROSS := $(if $(CROSS),scripts/install-deps-armhf scripts/packages-armhf.txt)

deps:
	@scripts/install-deps
	@scripts/setup-kernel
	@$(if $(CROSS),scripts/install-deps-armhf)
	@mkdir -p build && touch $(DEPS_STAMP)

$(DEPS_STAMP): scripts/packages.txt scripts/install-deps scripts/setup-kernel $(DEPS_CROSS)
	@$(MAKE) --no-print-directory deps

# The generators, built for this machine, that a cross build runs.
host-tools:
	@cmake -S . -B $(HOSTDIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF -DORVEX_BENCH=OFF >/dev/null
	@cmake --build $(HOSTDIR) -j $(JOBS) --target adau-standin-images gui-picgen front-fontgen

build: $(DEPS_STAMP)
	@$(if $(CROSS),$(MAKE) --no-print-directory host-tools)
	@cmake -S . -B $(RELDIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_TESTS=OFF -DORVEX_BENCH=ON $(CROSS)
	@cmake --build $(RELDIR) -j $(JOBS)
	@$(if $(CROSS),scripts/check-device-build $(RELDIR)/bin)

# Tests run sanitized (AddressSanitizer + UndefinedBehaviorSanitizer). The
# steps are targets of their own so scripts/time-suite can time each.
test: $(DEPS_STAMP)
	@$(MAKE) --no-print-directory test-configure
	@$(MAKE) --no-print-directory test-build
	@$(MAKE) --no-print-directory test-run

# The sanitized test build compiles with Clang: with AddressSanitizer and
# UndefinedBehaviorSanitizer it builds the tree in a little over half of
# GCC's time. `make build` keeps the system's compiler.
TEST_CC  ?= clang
TEST_CXX ?= clang++
test-configure:
ifeq ($(TEST_CROSS),)
	@cmake -S . -B $(TESTDIR) $(CMAKE_GEN) -DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DORVEX_SANITIZE=ON -DORVEX_BENCH=OFF
else
	@$(MAKE) --no-print-directory host-tools
	@cmake -S . -B $(TESTDIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DORVEX_BENCH=OFF $(TEST_CROSS)
endif

test-build:
	@cmake --build $(TESTDIR) -j $(JOBS)

# After the run, scripts/test-summary counts and names the tests that skipped
# (the last line) and names each test that passed only at its second try.
# A test that waits on real time it cannot step carries the label
# retry_once and runs after the others. When some of them fail,
# `test-summary --first-try` records the cases that failed and CTest runs
# the failed tests once more (--rerun-failed: the list of failed tests that
# its last run wrote. That list is removed before the run of the retry_once
# tests, as CTest leaves an older one in place after a run that passes, and
# --rerun-failed without one runs every test). A test that fails twice
# fails the run.
# SKIPS=fail (CI, .ci/run): a skip the README does not list
# under "Skips CI allows" fails the run.
SKIPS ?= report
test-run:
	@rm -rf $(TESTDIR)/test-reports && mkdir -p $(TESTDIR)/test-reports
	@ctest --test-dir $(TESTDIR) --output-on-failure --no-tests=error -j $(TEST_JOBS) -LE retry_once; rc=$$?; \
	 rm -f $(TESTDIR)/Testing/Temporary/LastTestsFailed.log; \
	 if ! ctest --test-dir $(TESTDIR) --output-on-failure -j $(TEST_JOBS) -L retry_once; then \
	   if scripts/test-summary --first-try $(TESTDIR); then \
	     ctest --test-dir $(TESTDIR) --output-on-failure -j $(TEST_JOBS) --rerun-failed || rc=1; \
	   else rc=1; fi; \
	 fi; \
	 scripts/test-summary $(if $(filter fail,$(SKIPS)),--strict) $(TESTDIR) || rc=1; exit $$rc

# make run MODEL=U: a simulated Vorn U (default F; APP=hwtest_u: U). make run
# APP=hwtest_f (or hwtest_u): the hardware test application in place of the
# device applications. APP=Vorn_prod_tests, Vorn_prod_audio, vorn-recovery or
# filebrowser-setup: that tool on this terminal (scripts/run-tool).
MODEL ?= $(if $(filter hwtest_u,$(APP)),U,F)
APP ?=
# TARGET=armhf: the device's ARM programs run under qemu-user (the kernel's
# binfmt entry, the target's libraries from the sysroot); the simulated board
# (vorn-sim, vorn-simctl) is this machine's program, from build/host-tools.
ARMHF_SYSROOT ?= $(or $(ORVEX_ARMHF_SYSROOT),$(CURDIR)/build/sysroot-armhf)
run: build
ifeq ($(CROSS),)
	@scripts/run-system $(RELDIR) $(MODEL) $(APP)
else
	@cmake --build $(HOSTDIR) -j $(JOBS) --target vorn-sim vorn-simctl
	@ORVEX_SIM_BIN=$(CURDIR)/$(HOSTDIR)/bin QEMU_LD_PREFIX=$(ARMHF_SYSROOT) scripts/run-system $(RELDIR) $(MODEL) $(APP)
endif

bench: build
	@scripts/run-benchmarks $(RELDIR)

format:
	@git ls-files '*.cpp' '*.hpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf build
