# The two commands of the README, each doing the whole set-up on a fresh Debian 12 machine.
.PHONY: deps build test demo sanitize tsan

deps:
	sh scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# The whole test suite, then the same suite under the sanitizers, then the threaded tests under
# ThreadSanitizer.
test: build
	ctest --preset default
	$(MAKE) sanitize
	$(MAKE) tsan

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
TSAN_TESTS = ui_test splash_test update_client_test unpack_test update_test background_sink_test
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan --target $(TSAN_TESTS) make_openpgp_keys
	ctest --preset tsan -R '^($(shell echo $(TSAN_TESTS) | tr ' ' '|'))$$'
