# The two commands of the README, each doing the whole set-up on a fresh Debian 12 machine.
.PHONY: deps build test demo sanitize tsan libcxx

deps:
	sh scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# The whole test suite, then the same suite under the sanitizers, then the threaded tests under
# ThreadSanitizer, then the whole suite built by clang with libc++.
test: build
	ctest --preset default
	$(MAKE) sanitize
	$(MAKE) tsan
	$(MAKE) libcxx

# The program's main job.
demo: build
	scripts/demo

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

# The tests whose code runs threads: the splash and its progress bar beside the painter, one
# HTTP client shared by threads, unpacking with read-ahead, and the update run.
TSAN_TESTS = ui_test splash_test update_client_test unpack_test update_test
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan --target $(TSAN_TESTS) make_openpgp_keys
	ctest --preset tsan -R '^($(shell echo $(TSAN_TESTS) | tr ' ' '|'))$$'

# The whole tree and suite built by clang 16 with libc++, the standard library of macOS.
libcxx: deps
	cmake --preset libcxx
	cmake --build --preset libcxx
	ctest --preset libcxx
