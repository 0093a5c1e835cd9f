# Entry points, the same on every machine:
#   make run                      build the image around the demo kernel and boot it
#                                 on the emulated board, printing the console
#   make test                     install what is missing, build, run every test
#   make image KERNEL=<file> [BOARD=mt7621|malta] [O=<folder>]
#                                 build <folder>/loader and <folder>/loader.elf
#   make bench                    run the benchmarks and print their figures
#   make malta-live               boot a real Linux kernel through the loader under QEMU
# Settings: CROSS_COMPILE, LZMA_LC, LZMA_LP, LZMA_PB, LZMA_DICT (see image/image.mk).

BOARD ?= mt7621
O ?= build/$(BOARD)
HOST_BUILD := build/host
JOBS := $(shell nproc)

.PHONY: deps configure host tools image run test bench fuzz malta-live

# What an image build and a run on the emulated board need from the host
# build: the image tools and mipsim, not the tests.
TOOLS := image_tools mipsim

deps:
	@scripts/install-deps.sh

# An image build's command line stays out of the host build's makes (env -u
# MAKEFLAGS): they would expand a kernel's name there, "$(...)" and all.
configure: deps
	@mkdir -p $(HOST_BUILD)
	@env -u MAKEFLAGS -u MFLAGS cmake -S . -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > $(HOST_BUILD).configure.log 2>&1 \
		|| { cat $(HOST_BUILD).configure.log; exit 1; }

host: configure
	@cmake --build $(HOST_BUILD) -j$(JOBS) > $(HOST_BUILD).build.log 2>&1 \
		|| { tail -n 60 $(HOST_BUILD).build.log; exit 1; }

tools: configure
	@env -u MAKEFLAGS -u MFLAGS cmake --build $(HOST_BUILD) -j$(JOBS) --target $(TOOLS) > $(HOST_BUILD).build.log 2>&1 \
		|| { tail -n 60 $(HOST_BUILD).build.log; exit 1; }

# The image build runs in this make, not a sub-make, so that a refused
# build shows its own one line and no make notice after it.
image: tools
ifneq ($(filter image,$(MAKECMDGOALS)),)
HOST_TOOLS := $(CURDIR)/$(HOST_BUILD)/image
include image/image.mk
# The steps run the tools: under make -j they must wait for them.
image-steps: tools
endif

run: tools
	@$(MAKE) --no-print-directory -f image/image.mk probe BOARD=mt7621 O=build/demo
	@$(MAKE) --no-print-directory -f image/image.mk image BOARD=mt7621 O=build/demo \
		KERNEL=build/demo/probe.bin HOST_TOOLS=$(CURDIR)/$(HOST_BUILD)/image
	@$(HOST_BUILD)/sim/mipsim --board mt7621 --follow 1000000 build/demo/loader.elf

test: host
	@ctest --test-dir $(HOST_BUILD) --output-on-failure -j$(JOBS)

# bench/run.sh builds what the benchmarks need.
bench: deps
	@bench/run.sh

malta-live: tools
	@scripts/malta-boot.sh --live
