# The two commands: `make` sets up, builds the module and the host and renders
# the preview; `make test` runs every test through ctest.
# BUILD may be moved elsewhere (make BUILD=/tmp/b) to keep parallel builds apart.
BUILD   ?= build
NATIVE  := $(BUILD)/native
CROSS   := $(BUILD)/cross
JOBS    ?= $(shell nproc)
CMAKE_TYPE ?= Release

.PHONY: all deps native cross preview test soak feed-test fuzz fuzz-coverage dist install clean

all: preview

deps:
	@tools/install-deps

native: deps
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=$(CMAKE_TYPE) -DKVL_OUT_DIR=$(abspath $(BUILD)) >/dev/null
	cmake --build $(NATIVE) -j$(JOBS)

# The module embeds the painted bitmaps, so it is built after the native side.
cross: native
	cmake -S . -B $(CROSS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=$(CMAKE_TYPE) -DKVL_OUT_DIR=$(abspath $(BUILD)) >/dev/null
	cmake --build $(CROSS) -j$(JOBS)

# The gallery: the panel sheet, each gauge at cruise, its calibration sheet
# and its sweep, and an index.html showing them all (tools/make-preview).
preview: cross
	tools/make-preview $(BUILD)/gaugehost $(BUILD)/KVL_TUREN.GAU $(BUILD)/preview
	@echo "live panel: $(BUILD)/gaugehost serve $(BUILD)/KVL_TUREN.GAU, then open http://127.0.0.1:8080/"

test: all
	ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)

# The live panel's load test for ten minutes (SOAK_SECONDS), against the
# built host: held connections, clients good and bad, slow and hung-up ones;
# afterwards its threads and descriptors as before and its memory within
# 5 MB of the first minute. `make test` runs the same for 20 s.
SOAK_SECONDS ?= 600
soak: cross
	GAUGEHOST=$(abspath $(BUILD))/gaugehost KVL_MODULE=$(abspath $(BUILD))/KVL_TUREN.GAU \
	  LOAD_SECONDS=$(SOAK_SECONDS) node tests/serve/load.test.mjs

# FlightGear's Cessna flown headless for a minute (FLY_SECONDS) against
# `gaugehost feed listen`, its rpm, airspeed and altitude checked against
# FlightGear's own (tests/feed/flightgear_test.sh). Not in `make test`: it
# installs FlightGear, about 1.5 GB (tools/install-feed-deps).
feed-test: cross
	tools/install-feed-deps
	tests/feed/flightgear_test.sh $(CURDIR) $(abspath $(BUILD))/gaugehost $(abspath $(BUILD))

# The fuzzers (tests/fuzz) for as long as asked, all of them at once,
# FUZZ_JOBS processes shared among them (one a core unless told):
# make fuzz FUZZ_SECONDS=3600 FUZZ_JOBS=8. `make test` runs each for a
# short while.
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= $(shell nproc)
fuzz: cross
	tests/fuzz/run_fuzz.sh all $(CURDIR) $(abspath $(BUILD)) $(abspath $(CROSS)) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# How much of host/format the fuzzers' corpus and seeds reach, by llvm-cov:
# a summary, and $(BUILD)/fuzz/coverage/html/index.html line by line. Run
# after make fuzz (or make test), whose corpus it replays.
fuzz-coverage: cross
	tests/fuzz/run_fuzz.sh build $(CURDIR) $(abspath $(BUILD)) $(abspath $(CROSS))
	tests/fuzz/run_fuzz.sh coverage $(CURDIR) $(abspath $(BUILD))

# The release archive for pilots: build/dist/KVL_TUREN.zip.
dist: cross
	tools/make-dist $(BUILD)/KVL_TUREN.GAU $(BUILD)/dist

# gaugehost into PREFIX/bin (default /usr/local): make install PREFIX=$HOME/.local
PREFIX ?= /usr/local
install: native
	cmake --install $(NATIVE) --prefix $(abspath $(PREFIX))

clean:
	rm -rf $(BUILD)
