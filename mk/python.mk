# Python package (python/orv31t): installed as a user would, with pip into a
# fresh virtual environment that sees Debian's numpy and pytest
# (--system-site-packages), offline; then the package's tests run against the
# installed copy, on the native build and the simulator. Debian's python3 on
# purpose: numpy and pytest come from its packages.
PYTHON3 ?= /usr/bin/python3
PYTHON_VENV := build/python/venv
# Offline and independent of any pip configuration of the machine.
PIP_OFFLINE := env -u PIP_FIND_LINKS -u PIP_INDEX_URL -u PIP_EXTRA_INDEX_URL PIP_CONFIG_FILE=/dev/null \
	$(PYTHON_VENV)/bin/python -m pip install -q --no-build-isolation --no-index

TEST_STEPS += test-python
.PHONY: test-python python-venv

python-venv:
	rm -rf build/python python/build python/orv31t.egg-info
	$(PYTHON3) -m venv --system-site-packages $(PYTHON_VENV)
	$(PIP_OFFLINE) ./python
	rm -rf python/build python/orv31t.egg-info

# Run from build/python so that nothing of the source tree is importable.
test-python: native python-venv
	cd build/python && ORV31T_LIBRARY=$(CURDIR)/build/native/bin/libORV31T.so PYTHONDONTWRITEBYTECODE=1 \
		venv/bin/python -m pytest -q -p no:cacheprovider --rootdir=$(CURDIR)/python $(CURDIR)/python/tests
