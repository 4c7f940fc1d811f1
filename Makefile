# The three commands a user types. Everything below them is CMake; see README.md.
#   make demo   pack the sample program into build/demo/setup.exe and run it under Wine
#   make test   build everything and run every test
#   make build  build everything: build/bin/stub.exe, build/bin/sfxkit, build/bin/sfxkit.exe
#   make install   install sfxkit, sfxkit(1), the README and sfxkit's CMake package below PREFIX
#                  (default /usr/local), inside DESTDIR when it is given
#   make package   build the Debian package BUILD/sfxkit_VERSION_ARCH.deb

BUILD ?= build
JOBS ?= $(shell nproc)
B := $(abspath $(BUILD))
PREFIX ?= /usr/local

.PHONY: all setup build test demo bench install package clean
all: build

setup:
	@bash scripts/setup

# Both trees compile libdeflate from one copy of Debian's source package, fetched once.
build: setup
	@bash scripts/libdeflate-source $(B)/libdeflate
	@cmake -S . -B $(B)/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DSFX_NATIVE_BUILD=$(B)/native \
	  -DSFX_LIBDEFLATE_SOURCE_DIR=$(B)/libdeflate >/dev/null
	@cmake --build $(B)/win -j $(JOBS)
	@cmake -S . -B $(B)/native -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_FUZZ=ON -DSFX_STUB_EXE=$(B)/win/bin/stub.exe \
	  -DSFX_LIBDEFLATE_SOURCE_DIR=$(B)/libdeflate >/dev/null
	@cmake --build $(B)/native -j $(JOBS)
	@mkdir -p $(B)/bin
	@for f in $(B)/win/bin/stub.exe $(B)/native/bin/sfxkit $(B)/win/bin/sfxkit.exe; do \
	  if [ -f $$f ]; then cp $$f $(B)/bin/; fi; done
	@echo "built: $$(cd $(B)/bin && ls | tr '\n' ' ')"

test: build
	@bash scripts/run-tests $(B)

demo: build
	@bash scripts/demo $(B)

bench: build
	@bash scripts/bench $(B)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(B)/native --prefix "$(PREFIX)" --strip

package: build
	@cd $(B)/native && cpack -G DEB -B $(B) >/dev/null && rm -rf $(B)/_CPack_Packages
	@echo "built: $$(cd $(B) && ls sfxkit_*.deb)"

clean:
	rm -rf $(B)
