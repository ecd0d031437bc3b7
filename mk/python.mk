# Python package (python/orv31t) tested against the native build and the
# simulator. Debian's python3 on purpose: numpy and pytest come from its packages.
PYTHON3 ?= /usr/bin/python3

TEST_STEPS += test-python
.PHONY: test-python

test-python: native
	ORV31T_LIBRARY=$(CURDIR)/build/native/bin/libORV31T.so PYTHONDONTWRITEBYTECODE=1 \
		$(PYTHON3) -m pytest -q -p no:cacheprovider python/tests
