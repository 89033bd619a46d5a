# The two commands for everyone: `make run` shows the main job, `make test` passes all tests.
# Both install what is missing first (as root) and rebuild only what changed.
SHELL := /bin/bash
NATIVE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
WIN_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release
# Sanitizer and fuzz builds of the native tree, built for `make test`; asan and tsan only in CI.
CHECK_DIRS := fuzz $(if $(filter true,$(CI)),asan tsan)

.PHONY: all deps build build-checks test run package screenshots clean bench

all: build

deps:
	@tools/deps.sh

build/native/build.ninja:
	cmake -S . -B build/native $(NATIVE_FLAGS) >/dev/null
build/win32/build.ninja:
	cmake -S . -B build/win32 $(WIN_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
build/win64/build.ninja:
	cmake -S . -B build/win64 $(WIN_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
build/fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(NATIVE_FLAGS) -DLENTRIX_FUZZ=ON >/dev/null
build/asan/build.ninja:
	cmake -S . -B build/asan $(NATIVE_FLAGS) -DLENTRIX_SANITIZE=address >/dev/null
build/tsan/build.ninja:
	cmake -S . -B build/tsan $(NATIVE_FLAGS) -DLENTRIX_SANITIZE=thread >/dev/null

build: build/native/build.ninja build/win32/build.ninja build/win64/build.ninja
	@for b in native win32 win64; do cmake --build build/$$b || exit 1; done

build-checks: $(foreach d,$(CHECK_DIRS),build/$(d)/build.ninja)
	@for b in $(CHECK_DIRS); do cmake --build build/$$b || exit 1; done

test:
	@$(MAKE) --no-print-directory deps
	@$(MAKE) --no-print-directory build build-checks
	@tools/test.sh

run:
	@$(MAKE) --no-print-directory deps
	@$(MAKE) --no-print-directory build
	@tools/run.sh

bench: build
	@tools/bench.sh

package: build
	@tools/package.sh

screenshots: build
	@tools/screenshots.sh

clean:
	rm -rf build dist
