# The two commands of the README, each doing the whole set-up on a fresh Debian 12 machine.
.PHONY: deps build test demo sanitize

deps:
	sh scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# The whole test suite, then the same suite under the sanitizers.
test: build
	ctest --preset default
	$(MAKE) sanitize

# The program's main job.
demo: build
	scripts/demo

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize
