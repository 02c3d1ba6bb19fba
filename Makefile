# Front end to the CMake build. `make` builds the simulator program,
# `make demo` runs it, `make test` runs the whole suite (plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer), `make bench` the benchmarks,
# `make fuzz` builds the libFuzzer targets with clang, `make device` compiles
# the image's libraries for the device's Cortex-M33 and prints their sizes.

BUILD      ?= build
BUILD_SAN  ?= build-san
BUILD_FUZZ ?= build-fuzz
BUILD_DEVICE ?= build-device
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# compiler cache, where one is installed (not needed for a build)
CCACHE     := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
CMAKE_GEN  += -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
endif
CTEST_ARGS ?= --output-on-failure -j $(JOBS) --timeout 300

.PHONY: all setup build build-san demo powercut powercut-shapes test test-plain test-san bench fuzz device clean

all: build

setup:
	@tools/setup.sh

$(BUILD)/build.ninja: | setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: setup $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

$(BUILD_SAN)/build.ninja: | setup
	@cmake -S . -B $(BUILD_SAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DTARVELO_SANITIZE=ON -DTARVELO_BENCH=OFF >/dev/null

build-san: setup $(BUILD_SAN)/build.ninja
	@cmake --build $(BUILD_SAN) -j $(JOBS)

demo: build
	@tools/demo.sh $(BUILD)

# every write operation of an update cut, plainly and torn (long: see tools/powercut.sh): the
# demo's, or PACKAGE=DIR [OLD=DIR] (a package folder, the old resources with their Manifest),
# or one that tools/powercut_inputs.py makes: [SHAPE=NAME] SALT=N
powercut: build
	@tools/powercut.sh $(BUILD) $(if $(PACKAGE),--package $(PACKAGE) $(if $(OLD),--old $(OLD))) \
	  $(if $(SHAPE)$(SALT),--shape $(or $(SHAPE),mixed) --salt $(or $(SALT),1))

# packages of varied shapes, 40 cuts each, plainly and torn, fsck.exfat after each (long)
powercut-shapes: build
	@tools/powercut_shapes.sh $(BUILD) --fsck

test-plain: build
	@cd $(BUILD) && ctest $(CTEST_ARGS)

test-san: build-san
	@cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_ARGS)

test: device test-plain test-san

bench: build
	@tools/bench.sh $(BUILD)

fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTARVELO_FUZZ=ON -DTARVELO_TESTS=OFF -DTARVELO_BENCH=OFF >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS)

# The device build: every library under compat/ and firmware/ that is not
# marked tarvelo_host_only(), compiled with arm-none-eabi-gcc for the
# Cortex-M33 (cmake/arm-none-eabi.cmake); nothing is linked yet.
$(BUILD_DEVICE)/build.ninja: | setup
	@cmake -S . -B $(BUILD_DEVICE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake >/dev/null

device: setup $(BUILD_DEVICE)/build.ninja
	@cmake --build $(BUILD_DEVICE) -j $(JOBS) || { \
	  echo "make device: the image does not compile for the device (Cortex-M33, arm-none-eabi-gcc, newlib)." >&2; \
	  echo "  Fix the errors above in the library they name; host-only libraries under compat/ or" >&2; \
	  echo "  firmware/ are marked with tarvelo_host_only() (docs/architecture.md, \"The device build\")." >&2; \
	  exit 1; }
	@tools/device_size.sh $(BUILD_DEVICE)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) $(BUILD_DEVICE)
