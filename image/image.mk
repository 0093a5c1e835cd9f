# The image build: a kernel in, the loader's ELF file out.
#
#   make -f image/image.mk image KERNEL=<file> [BOARD=mt7621|malta] [O=<folder>]
#        [CROSS_COMPILE=mipsel-linux-gnu-] [LZMA_LC=n] [LZMA_LP=n] [LZMA_PB=n]
#        [LZMA_DICT=bytes]   (defaults: LZMA_DEFAULT_* in boot/payload_format.h)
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
LZMA_LC ?= $(call once,LZMA_LC,$(call constant,LZMA_DEFAULT_LC))
LZMA_LP ?= $(call once,LZMA_LP,$(call constant,LZMA_DEFAULT_LP))
LZMA_PB ?= $(call once,LZMA_PB,$(call constant,LZMA_DEFAULT_PB))
LZMA_DICT ?= $(call once,LZMA_DICT,$(call constant,LZMA_DEFAULT_DICT))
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

# An image build's inputs are checked before anything is built or any rule
# is read, so that a refusal is one line, and the previous build's outputs
# are removed first.
ifneq ($(filter image,$(MAKECMDGOALS)),)

# Folder names reach make's rules and the assembler's .incbin: only plain
# characters are taken. $(1) is the variable's name.
unsafe_name = $(or $(findstring ',$($(1))),$(filter-out 1,$(words $($(1)))),$(filter -%,$($(1))),$(shell \
	printf '%s' '$($(1))' | LC_ALL=C grep -q '[^A-Za-z0-9._/+@~-]' && echo unsafe))
folder_rule := may hold only letters, digits and . _ / + @ ~ - and may not start with - (no space, quote or other sign)
$(if $(call unsafe_name,O),$(error image: output folder O='$(O)': the name $(folder_rule)))
$(if $(call unsafe_name,OBJ),$(error image: object folder OBJ='$(OBJ)': the name $(folder_rule)))

IMAGE_MKDIR := $(shell mkdir -p -- '$(O)' 2>&1)
$(if $(IMAGE_MKDIR),$(error image: output folder O='$(O)': $(IMAGE_MKDIR)))
IMAGE_RM := $(shell cd '$(O)' && rm -f -- $(IMAGE_OUTPUTS) $(IMAGE_OUTPUTS:=.tmp) $(notdir $(IMAGE_ERROR)))

# $(value ...): a kernel's name is taken as it is written, with nothing in
# it expanded; it reaches the shell through IMAGE_INPUT only. make would
# expand the variables themselves, "$(...)" and all, to put them in every
# command's environment.
unexport KERNEL PAYLOAD TEST_PAYLOAD
IMAGE_INPUTS := $(if $(value KERNEL),kernel) $(if $(value PAYLOAD),payload) \
	$(if $(value TEST_PAYLOAD),test)
ifeq ($(strip $(IMAGE_INPUTS)),)
$(error image: give the kernel as KERNEL=<file>, or a ready LZMA-alone stream as PAYLOAD=<file>)
endif
ifneq ($(words $(IMAGE_INPUTS)),1)
$(error image: give one of KERNEL=<file> and PAYLOAD=<file>, not both)
endif
endif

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

# The loader's code, startup first by the link map; a new file joins the
# image only when it is listed here.
CODE_SOURCES := $(addprefix $(SRC)/, \
	boot/boot_main.S boot/startup.S boot/boot_sequence.cpp boot/decode_payload.cpp \
	console/console_write.cpp console/format_number.cpp console/halt.cpp \
	console/lp_print.cpp console/uart.cpp)
CODE_OBJECTS := $(patsubst $(SRC)/%,$(OBJ)/%.o,$(CODE_SOURCES))

# V=1 shows the compiler's command lines.
Q := $(if $(V),,@)

# The board's constants and the build's defaults, each read from its one
# home (board.h, layout.h, payload_format.h) through the preprocessor and
# evaluated by the shell, so that an expression counts in full. Evaluated
# when first used, in a recipe, once the cross compiler is installed.
constant = $(shell printf '%s\n' '$(1)' | $(CC) -E -P -undef -x c $(INCLUDES) -include board.h \
	-include layout.h - | tail -n 1 | { read -r e && echo $$(( $$e )); })
once = $(eval $(1) := $(2))$($(1))
KERNEL_ADDRESS = $(call once,KERNEL_ADDRESS,$(shell printf '0x%08x' $(call constant,BOARD_KERNEL_ADDRESS)))
LINK_ADDRESS = $(call once,LINK_ADDRESS,$(shell printf '0x%08x' $(call constant,BOARD_LINK_ADDRESS)))
MAX_KERNEL_SIZE = $(call once,MAX_KERNEL_SIZE,$(call constant,LAYOUT_KERNEL_ROOM))

.PHONY: image image-steps objects probe
.DELETE_ON_ERROR:

objects: $(CODE_OBJECTS) $(OBJ)/loader.ld $(OBJ)/code.sym

# The flags live here: a change to them rebuilds the objects too.
$(OBJ)/%.cpp.o: $(SRC)/%.cpp $(SRC)/image/image.mk
	@mkdir -p $(dir $@)
	$(Q)$(CXX) $(CXXFLAGS) -MMD -MT $@ -MF $@.d.tmp -c $< -o $@.tmp && mv $@.d.tmp $@.d && mv $@.tmp $@

$(OBJ)/%.S.o: $(SRC)/%.S $(SRC)/image/image.mk
	@mkdir -p $(dir $@)
	$(Q)$(CC) $(ASFLAGS) -MMD -MT $@ -MF $@.d.tmp -c $< -o $@.tmp && mv $@.d.tmp $@.d && mv $@.tmp $@

$(OBJ)/loader.ld: $(SRC)/boot/loader.ld.S $(BOARD_H) $(SRC)/boot/layout.h $(SRC)/boot/payload_format.h
	@mkdir -p $(dir $@)
	$(Q)$(CC) -E -P -undef -x c $(INCLUDES) $< -o $@.tmp && mv $@.tmp $@

# The code linked with an empty payload: its symbols say where this code's
# payload starts, which the image build needs before it links the real one.
$(OBJ)/code.sym: $(CODE_OBJECTS) $(OBJ)/loader.ld $(SRC)/boot/payload.S
	$(Q): > $(OBJ)/no-payload.bin.tmp && mv $(OBJ)/no-payload.bin.tmp $(OBJ)/no-payload.bin
	$(Q)$(CC) $(ASFLAGS) -DPAYLOAD_FILE='"$(OBJ)/no-payload.bin"' -c $(SRC)/boot/payload.S -o $(OBJ)/no-payload.o.tmp \
		&& mv $(OBJ)/no-payload.o.tmp $(OBJ)/no-payload.o
	$(Q)$(LD) -EL -nostdlib -T $(OBJ)/loader.ld -o $(OBJ)/code.out.tmp $(CODE_OBJECTS) $(OBJ)/no-payload.o \
		&& mv $(OBJ)/code.out.tmp $(OBJ)/code.out
	$(Q)$(NM) -n $(OBJ)/code.out > $@.tmp && mv $@.tmp $@

-include $(CODE_OBJECTS:=.d)

# --- the image -------------------------------------------------------------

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
image-steps: export INCLUDES := $(INCLUDES)
image-steps: export ASFLAGS := $(ASFLAGS)
image-steps: export LD := $(LD)
image-steps: export OBJCOPY := $(OBJCOPY)
image-steps: export OBJDUMP := $(OBJDUMP)
image-steps: export NM := $(NM)
image-steps: export IMAGE_KERNEL_ADDRESS = $(KERNEL_ADDRESS)
image-steps: export IMAGE_LINK_ADDRESS = $(LINK_ADDRESS)
image-steps: export IMAGE_MAX_KERNEL_SIZE = $(MAX_KERNEL_SIZE)
image-steps: export IMAGE_LZMA_LC = $(LZMA_LC)
image-steps: export IMAGE_LZMA_LP = $(LZMA_LP)
image-steps: export IMAGE_LZMA_PB = $(LZMA_PB)
image-steps: export IMAGE_LZMA_DICT = $(LZMA_DICT)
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
