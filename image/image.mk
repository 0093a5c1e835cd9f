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
# under a temporary name and renamed when complete.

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

.PHONY: image objects probe
.DELETE_ON_ERROR:

objects: $(CODE_OBJECTS) $(OBJ)/loader.ld

$(OBJ)/%.cpp.o: $(SRC)/%.cpp
	@mkdir -p $(dir $@)
	$(Q)$(CXX) $(CXXFLAGS) -MMD -MF $@.d -c $< -o $@.tmp && mv $@.tmp $@

$(OBJ)/%.S.o: $(SRC)/%.S
	@mkdir -p $(dir $@)
	$(Q)$(CC) $(ASFLAGS) -MMD -MF $@.d -c $< -o $@.tmp && mv $@.tmp $@

$(OBJ)/loader.ld: $(SRC)/boot/loader.ld.S $(BOARD_H) $(SRC)/boot/layout.h $(SRC)/boot/payload_format.h
	@mkdir -p $(dir $@)
	$(Q)$(CC) -E -P -undef -x c $(INCLUDES) $< -o $@.tmp && mv $@.tmp $@

-include $(CODE_OBJECTS:=.d)

# --- the image -------------------------------------------------------------

# $(value ...): a name is taken as it is written, with nothing in it expanded.
ifdef PAYLOAD
PAYLOAD_SOURCE := $(value PAYLOAD)
else
PAYLOAD_SOURCE := $(value KERNEL)
endif

# The kernel's and the folder's names reach the shell through the
# environment, never as command text, so no name can change a command.
image: export IMAGE_INPUT := $(PAYLOAD_SOURCE)
image: export IMAGE_OUT := $(O)
image: objects
	@if [ -d "$$IMAGE_OUT" ]; then cd "$$IMAGE_OUT" && rm -f $(IMAGE_OUTPUTS); fi
	@test -n "$$IMAGE_INPUT" || { echo "image: give the kernel as KERNEL=<file>" >&2; exit 2; }
	@mkdir -p "$$IMAGE_OUT"
ifdef PAYLOAD
	@test -f "$$IMAGE_INPUT" || { echo "image: payload '$$IMAGE_INPUT': no such file" >&2; exit 2; }
	@cp "$$IMAGE_INPUT" "$$IMAGE_OUT/payload.lzma.tmp" && mv "$$IMAGE_OUT/payload.lzma.tmp" "$$IMAGE_OUT/payload.lzma"
	@echo "  PAYLOAD $$IMAGE_INPUT: $$(stat -c %s "$$IMAGE_INPUT") bytes, used as given"
else
	@"$(HOST_TOOLS)/mkpayload" --lc "$(LZMA_LC)" --lp "$(LZMA_LP)" --pb "$(LZMA_PB)" \
		--dict "$(LZMA_DICT)" --max-size "$(MAX_KERNEL_SIZE)" "$$IMAGE_INPUT" "$$IMAGE_OUT/payload.lzma"
endif
	@$(CC) $(ASFLAGS) -DPAYLOAD_FILE="\"$$IMAGE_OUT/payload.lzma\"" -c $(SRC)/boot/payload.S -o "$$IMAGE_OUT/payload.o"
	@$(LD) -EL -nostdlib -T $(OBJ)/loader.ld -Map="$$IMAGE_OUT/loader.map.tmp" -o "$$IMAGE_OUT/loader.out" \
		$(CODE_OBJECTS) "$$IMAGE_OUT/payload.o"
	@$(OBJCOPY) -O binary -j .text -j .rodata -j .payload "$$IMAGE_OUT/loader.out" "$$IMAGE_OUT/loader.tmp"
	@$(OBJDUMP) -d "$$IMAGE_OUT/loader.out" > "$$IMAGE_OUT/loader.dis.tmp"
	@$(NM) -n "$$IMAGE_OUT/loader.out" > "$$IMAGE_OUT/loader.sym.tmp"
	@mv "$$IMAGE_OUT/loader.map.tmp" "$$IMAGE_OUT/loader.map"
	@mv "$$IMAGE_OUT/loader.dis.tmp" "$$IMAGE_OUT/loader.dis"
	@mv "$$IMAGE_OUT/loader.sym.tmp" "$$IMAGE_OUT/loader.sym"
	@mv "$$IMAGE_OUT/loader.tmp" "$$IMAGE_OUT/loader"
	@echo "  LINK    loader: $$(stat -c %s "$$IMAGE_OUT/loader") bytes at $(LINK_ADDRESS) (map, disassembly, symbols beside it)"
	@"$(HOST_TOOLS)/mkelf" --load-address "$(KERNEL_ADDRESS)" "$$IMAGE_OUT/loader" "$$IMAGE_OUT/loader.elf"
	@sh $(SRC)/image/summary.sh "$$IMAGE_OUT" "$(KERNEL_ADDRESS)" "$(LINK_ADDRESS)"

# --- the demo kernel ---------------------------------------------------------

probe: $(O)/probe.bin

$(O)/probe.bin: $(SRC)/demo/probe.S $(SRC)/demo/probe.ld.S $(BOARD_H)
	@mkdir -p "$(O)"
	$(Q)$(CC) -E -P -undef -x c $(INCLUDES) $(SRC)/demo/probe.ld.S -o "$(O)/probe.ld"
	$(Q)$(CC) $(ASFLAGS) -c $(SRC)/demo/probe.S -o "$(O)/probe.o"
	$(Q)$(LD) -EL -nostdlib -T "$(O)/probe.ld" -o "$(O)/probe.out" "$(O)/probe.o"
	$(Q)$(OBJCOPY) -O binary "$(O)/probe.out" $@.tmp && mv $@.tmp $@
	@echo "  PROBE   $@: $$(stat -c %s $@) bytes at $(KERNEL_ADDRESS)"
