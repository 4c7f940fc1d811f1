# The three commands a user types. Everything below them is CMake; see README.md.
#   make demo   pack the sample program into build/demo/setup.exe and run it under Wine
#   make test   build everything and run every test
#   make build  build everything: build/bin/stub.exe, build/bin/sfxkit, build/bin/sfxkit.exe
#   make install   install sfxkit, sfxkit(1), the documentation (README, docs/, copyright,
#                  changelog) and sfxkit's CMake package below PREFIX (default /usr/local), inside
#                  DESTDIR when it is given
#   make package   build the Debian package BUILD/sfxkit_VERSION_ARCH.deb

BUILD ?= build
JOBS ?= $(shell nproc)
B := $(abspath $(BUILD))
PREFIX ?= /usr/local

.PHONY: all setup build test demo bench install package clean
all: build

setup:
	@bash scripts/setup

# The options each tree is configured with. A tree is configured only when it has none yet or
# they changed (.configured holds the last ones): its build runs CMake again by itself when a
# CMake file changes, and configuring it anew would warn that the toolchain file, which CMake
# reads only the first time, went unused.
WIN_OPTIONS = -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DSFX_NATIVE_BUILD=$(B)/native \
  -DSFX_LIBDEFLATE_SOURCE_DIR=$(B)/libdeflate
NATIVE_OPTIONS = -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_FUZZ=ON -DSFX_STUB_EXE=$(B)/win/bin/stub.exe \
  -DSFX_LIBDEFLATE_SOURCE_DIR=$(B)/libdeflate
# configure TREE OPTIONS FIRST-TIME-OPTIONS
configure = if [ ! -f $(1)/build.ninja ] || [ "$$(cat $(1)/.configured 2>/dev/null)" != "$(2)" ]; \
  then first=; [ -f $(1)/CMakeCache.txt ] || first="$(3)"; \
  cmake -S . -B $(1) $$first $(2) >/dev/null && echo "$(2)" > $(1)/.configured; fi

# Both trees compile libdeflate from one copy of Debian's source package, fetched once.
build: setup
	@bash scripts/libdeflate-source $(B)/libdeflate
	@$(call configure,$(B)/win,$(WIN_OPTIONS),-DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake)
	@cmake --build $(B)/win -j $(JOBS)
	@$(call configure,$(B)/native,$(NATIVE_OPTIONS),)
	@cmake --build $(B)/native -j $(JOBS)
	@mkdir -p $(B)/bin
	@for f in $(B)/win/bin/stub.exe $(B)/native/bin/sfxkit $(B)/win/bin/sfxkit.exe; do \
	  if [ -f $$f ] && ! cmp -s $$f $(B)/bin/$${f##*/}; then cp $$f $(B)/bin/; fi; done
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
