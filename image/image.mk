# The image build: a kernel in, the loader's ELF file out.
#
#   make -f image/image.mk image KERNEL=<file> [BOARD=mt7621|malta] [O=<folder>]
#        [CROSS_COMPILE=mipsel-linux-gnu-] [LZMA_LC=1] [LZMA_LP=2] [LZMA_PB=2]
#        [LZMA_DICT=2097152]
#   make -f image/image.mk image PAYLOAD=<LZMA-alone file>   link a ready payload
#   make -f image/image.mk objects                             compile the code only
#   make -f image/image.mk probe                               the demo kernel
#
# Writes $(O)/loader (the raw image), $(O)/loader.elf (the file to flash) and,
# beside them, loader.map, loader.dis and loader.sym. Every file is written
# under a temporary name and renamed when complete. A refused build prints
# one line, exits non-zero and leaves none of these files, nor the previous
# build's, behind.
#
# A ready payload is checked as the loader will read it: its header, the
# room its image leaves for the loader's copy of itself, and a trial decode
# with the loader's own decoder. TEST_PAYLOAD=<file> links the bytes as they
# are instead, for the tests' deliberately damaged payloads; only the link
# map's own limits still apply. It is not for boards.

SRC := $(abspath $(dir $(lastword $(MAKEFILE_LIST)))..)
BOARD ?= mt7621
O ?= build/$(BOARD)
OBJ ?= $(O)/obj
HOST_TOOLS ?= $(SRC)/build/host/image
CROSS_COMPILE ?= mipsel-linux-gnu-
LZMA_LC ?= 1
LZMA_LP ?= 2
LZMA_PB ?= 2
LZMA_DICT ?= 2097152
OPT ?= -O2

BOARD_H := $(SRC)/boards/$(BOARD)/board.h
# What an image build writes; a failed build leaves none of it behind, so
# nobody flashes the previous build's file by mistake.
IMAGE_OUTPUTS := loader loader.elf loader.map loader.dis loader.sym loader.out payload.o payload.lzma
# Where a failing step leaves its one-line message for make to report.
IMAGE_ERROR := $(O)/.image-error

ifeq ($(wildcard $(BOARD_H)),)
$(error unknown BOARD=$(BOARD): boards are $(notdir $(wildcard $(SRC)/boards/*)))
endif
HASH := \#
board_value = $(shell awk -v d='$(HASH)define' '$$1 == d && $$2 == "$(1)" { print $$3 }' $(BOARD_H))
KERNEL_ADDRESS := $(call board_value,BOARD_KERNEL_ADDRESS)
LINK_ADDRESS := $(call board_value,BOARD_LINK_ADDRESS)
MAX_KERNEL_SIZE := $(shell echo $$(( $(LINK_ADDRESS) - $(KERNEL_ADDRESS) )))

CC := $(CROSS_COMPILE)gcc
CXX := $(CROSS_COMPILE)g++
LD := $(CROSS_COMPILE)ld
OBJCOPY := $(CROSS_COMPILE)objcopy
OBJDUMP := $(CROSS_COMPILE)objdump
NM := $(CROSS_COMPILE)nm

INCLUDES := -I$(SRC)/boards/$(BOARD) -I$(SRC)/boot -I$(SRC)/console
ARCH_FLAGS := -march=mips32r2 -EL -mno-abicalls -fno-pic -G0
CXXFLAGS := $(ARCH_FLAGS) -std=c++20 $(OPT) -ffreestanding -nostdlib -fno-exceptions \
	-fno-rtti -fno-asynchronous-unwind-tables -fno-jump-tables \
	-fno-tree-loop-distribute-patterns -fno-merge-constants -fno-threadsafe-statics \
	-Wall -Wextra -Werror $(INCLUDES)
ASFLAGS := $(ARCH_FLAGS) -Wall -Werror $(INCLUDES)

CODE_SOURCES := $(wildcard $(SRC)/boot/*.S $(SRC)/boot/*.cpp $(SRC)/console/*.cpp)
CODE_SOURCES := $(filter-out $(SRC)/boot/payload.S %.ld.S,$(CODE_SOURCES))
CODE_OBJECTS := $(patsubst $(SRC)/%,$(OBJ)/%.o,$(CODE_SOURCES))

# V=1 shows the compiler's command lines.
Q := $(if $(V),,@)

.PHONY: image image-steps objects probe
.DELETE_ON_ERROR:

objects: $(CODE_OBJECTS) $(OBJ)/loader.ld $(OBJ)/code.sym

$(OBJ)/%.cpp.o: $(SRC)/%.cpp
	@mkdir -p $(dir $@)
	$(Q)$(CXX) $(CXXFLAGS) -MMD -MF $@.d -c $< -o $@.tmp && mv $@.tmp $@

$(OBJ)/%.S.o: $(SRC)/%.S
	@mkdir -p $(dir $@)
	$(Q)$(CC) $(ASFLAGS) -MMD -MF $@.d -c $< -o $@.tmp && mv $@.tmp $@

$(OBJ)/loader.ld: $(SRC)/boot/loader.ld.S $(BOARD_H) $(SRC)/boot/layout.h $(SRC)/boot/payload_format.h
	@mkdir -p $(dir $@)
	$(Q)$(CC) -E -P -undef -x c $(INCLUDES) $< -o $@.tmp && mv $@.tmp $@

# The code linked with an empty payload: its symbols say where this code's
# payload starts, which the image build needs before it links the real one.
$(OBJ)/code.sym: $(CODE_OBJECTS) $(OBJ)/loader.ld $(SRC)/boot/payload.S
	$(Q): > $(OBJ)/no-payload.bin
	$(Q)$(CC) $(ASFLAGS) -DPAYLOAD_FILE='"$(OBJ)/no-payload.bin"' -c $(SRC)/boot/payload.S -o $(OBJ)/no-payload.o.tmp \
		&& mv $(OBJ)/no-payload.o.tmp $(OBJ)/no-payload.o
	$(Q)$(LD) -EL -nostdlib -T $(OBJ)/loader.ld -o $(OBJ)/code.out.tmp $(CODE_OBJECTS) $(OBJ)/no-payload.o \
		&& mv $(OBJ)/code.out.tmp $(OBJ)/code.out
	$(Q)$(NM) -n $(OBJ)/code.out > $@.tmp && mv $@.tmp $@

-include $(CODE_OBJECTS:=.d)

# --- the image -------------------------------------------------------------

# Checked before anything is built, so that a refusal is one line, and the
# previous build's outputs are removed first.
ifneq ($(filter image,$(MAKECMDGOALS)),)

# Folder names reach make's rules and the assembler's .incbin: only plain
# characters are taken. $(1) is the variable's name.
unsafe_name = $(or $(findstring ',$($(1))),$(filter-out 1,$(words $($(1)))),$(shell \
	printf '%s' '$($(1))' | LC_ALL=C grep -q '[^A-Za-z0-9._/+@~-]' && echo unsafe))
folder_rule := may hold only letters, digits and . _ / + @ ~ - (no space, quote or other sign)
$(if $(call unsafe_name,O),$(error image: output folder O='$(O)': the name $(folder_rule)))
$(if $(call unsafe_name,OBJ),$(error image: object folder OBJ='$(OBJ)': the name $(folder_rule)))

IMAGE_MKDIR := $(shell mkdir -p -- '$(O)' 2>&1)
$(if $(IMAGE_MKDIR),$(error image: output folder O='$(O)': $(IMAGE_MKDIR)))
IMAGE_RM := $(shell cd '$(O)' && rm -f -- $(IMAGE_OUTPUTS) $(notdir $(IMAGE_ERROR)))

# $(value ...): a kernel's name is taken as it is written, with nothing in
# it expanded; it reaches the shell through the environment only.
IMAGE_INPUTS := $(if $(value KERNEL),kernel) $(if $(value PAYLOAD),payload) \
	$(if $(value TEST_PAYLOAD),test)
ifeq ($(strip $(IMAGE_INPUTS)),)
$(error image: give the kernel as KERNEL=<file>, or a ready LZMA-alone stream as PAYLOAD=<file>)
endif
ifneq ($(words $(IMAGE_INPUTS)),1)
$(error image: give one of KERNEL=<file> and PAYLOAD=<file>, not both)
endif
endif

image-steps: export IMAGE_KIND := $(strip $(IMAGE_INPUTS))
image-steps: export IMAGE_INPUT := $(value KERNEL)$(value PAYLOAD)$(value TEST_PAYLOAD)
image-steps: export IMAGE_OUT := $(O)
image-steps: export IMAGE_ERROR := $(IMAGE_ERROR)
image-steps: export IMAGE_OUTPUTS := $(IMAGE_OUTPUTS)
image-steps: export SRC := $(SRC)
image-steps: export OBJ := $(OBJ)
image-steps: export HOST_TOOLS := $(HOST_TOOLS)
image-steps: export CODE_OBJECTS := $(CODE_OBJECTS)
image-steps: export CC := $(CC)
image-steps: export ASFLAGS := $(ASFLAGS)
image-steps: export LD := $(LD)
image-steps: export OBJCOPY := $(OBJCOPY)
image-steps: export OBJDUMP := $(OBJDUMP)
image-steps: export NM := $(NM)
image-steps: export KERNEL_ADDRESS := $(KERNEL_ADDRESS)
image-steps: export LINK_ADDRESS := $(LINK_ADDRESS)
image-steps: export MAX_KERNEL_SIZE := $(MAX_KERNEL_SIZE)
image-steps: export LZMA_LC := $(value LZMA_LC)
image-steps: export LZMA_LP := $(value LZMA_LP)
image-steps: export LZMA_PB := $(value LZMA_PB)
image-steps: export LZMA_DICT := $(value LZMA_DICT)
image-steps: objects
	@sh $(SRC)/image/build.sh

# The steps never fail in make's eyes: a failing one leaves its message,
# which make reports here as the build's only line, with a non-zero exit.
image: image-steps
	$(if $(shell cat '$(IMAGE_ERROR)' 2>/dev/null),$(error $(shell cat '$(IMAGE_ERROR)'; rm -f '$(IMAGE_ERROR)')))

# --- the demo kernel ---------------------------------------------------------

probe: $(O)/probe.bin

$(O)/probe.bin: $(SRC)/demo/probe.S $(SRC)/demo/probe.ld.S $(BOARD_H)
	@mkdir -p "$(O)"
	$(Q)$(CC) -E -P -undef -x c $(INCLUDES) $(SRC)/demo/probe.ld.S -o "$(O)/probe.ld"
	$(Q)$(CC) $(ASFLAGS) -c $(SRC)/demo/probe.S -o "$(O)/probe.o"
	$(Q)$(LD) -EL -nostdlib -T "$(O)/probe.ld" -o "$(O)/probe.out" "$(O)/probe.o"
	$(Q)$(OBJCOPY) -O binary "$(O)/probe.out" $@.tmp && mv $@.tmp $@
	@echo "  PROBE   $@: $$(stat -c %s $@) bytes at $(KERNEL_ADDRESS)"
