# make image [KERNEL=file]   build/loader.bin and build/loader.elf; by default with the sample kernel
# make run [KERNEL=file]     the same, then boot it on the emulated board
# make test                  every test but the next
# make test-linux            build a real Linux, and boot it through the loader in QEMU
# make lint                  check the format, and run clang-tidy
# make clean                 remove build/
#
# image/settings.sh lists the build settings, which are given like KERNEL.

.PHONY: image run test test-linux lint clean
.NOTPARALLEL:
.SILENT:
# The builds below run their own make, which is not to inherit this one's options or variables.
unexport MAKEFLAGS
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc)

# The path reaches the shell through the environment, unexpanded, so it may hold any character.
# An empty KERNEL is an error, lest a slip in a script put the sample kernel on a board.
ifneq ($(origin KERNEL),undefined)
override KERNEL := $(value KERNEL)
export KERNEL
endif

install = setup/install-packages.sh
configure = cmake -S image -B build/mips --toolchain "$$PWD/image/toolchain.cmake" >/dev/null && \
	cmake -S . -B build/host >/dev/null
build = env -u MAKELEVEL cmake --build
build_for_image = $(configure) && $(build) build/mips && $(build) build/host --target wrap-elf

image:
	$(install) image
	$(build_for_image)
	image/make-image.sh build build $${KERNEL+"$$KERNEL"}

run: image
	$(install) board
	$(build) build/host --target run-board
	build/host/run-board build $(if $(KERNEL),,--enter-kernel)

test:
	$(install) image board test
	$(build_for_image)
	$(build) build/host
	ctest --test-dir build/host --output-on-failure --no-tests=error --timeout 300 -j $$(nproc)

test-linux:
	$(install) image linux
	$(build_for_image)
	tests/linux/build-kernel.sh build/linux/vmlinux.bin
	tests/linux/boot.sh build build/linux/vmlinux.bin

lint:
	$(install) image board test lint
	$(configure)
	setup/lint.sh build

clean:
	rm -rf build
