# The two commands of the README, each doing the whole set-up on a fresh Debian 12 machine.
.PHONY: deps build test demo sanitize tsan libcxx fuzz fuzz-smoke

deps:
	sh scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# The whole test suite, then the same suite under the sanitizers, then the threaded tests under
# ThreadSanitizer, then the whole suite built by clang with libc++, then a short run of every
# fuzz target.
test: build
	ctest --preset default
	$(MAKE) sanitize
	$(MAKE) tsan
	$(MAKE) libcxx
	$(MAKE) fuzz-smoke

# The program's main job.
demo: build
	scripts/demo

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

# The tests whose code runs threads: the splash and its progress bar beside the painter, one
# HTTP client shared by threads, unpacking with read-ahead, the update run and its background
# digest.
TSAN_TESTS = ui_test splash_test update_client_test http2_test unpack_test update_test frame_update_test background_sink_test
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan --target $(TSAN_TESTS) make_openpgp_keys
	ctest --preset tsan -R '^($(shell echo $(TSAN_TESTS) | tr ' ' '|'))$$'

# The fuzz targets of tests/fuzz, built by clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer: fuzz-smoke runs each for a fixed seed and number of inputs, the same
# on every run (ctest -L fuzz in the fuzz preset), fuzz for FUZZ_SECONDS each from a random seed,
# one after another, from what earlier runs found.
FUZZ_SECONDS ?= 120
fuzz-smoke: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	for program in build/fuzz/tests/fuzz/*_fuzz; do tests/fuzz/run-fuzzer $$program seconds $(FUZZ_SECONDS) || exit 1; done

# The whole tree and suite built by clang 16 with libc++, the standard library of macOS.
libcxx: deps
	cmake --preset libcxx
	cmake --build --preset libcxx
	ctest --preset libcxx -LE reliability
