# Python package (python/orv31t): installed as a user would, with pip into a
# fresh virtual environment that sees Debian's numpy and pytest
# (--system-site-packages), offline; then the package's tests run against the
# installed copy, on the native build and the simulator. Debian's python3 on
# purpose: numpy and pytest come from its packages.
PYTHON3 ?= /usr/bin/python3
PYTHON_DIR := build/python
# Offline and independent of any pip configuration of the machine.
PIP_OFFLINE := env -u PIP_FIND_LINKS -u PIP_INDEX_URL -u PIP_EXTRA_INDEX_URL PIP_CONFIG_FILE=/dev/null \
	$(PYTHON_DIR)/venv/bin/python -m pip install -q --no-build-isolation --no-index

TEST_STEPS += test-python
.PHONY: test-python python-venv

# pip install ./python, from a copy: setuptools builds inside the folder it
# is given, and setup.py reads the version from the header beside it. The
# package ships the capture page template that the native build made.
python-venv: native
	rm -rf $(PYTHON_DIR)
	mkdir -p $(PYTHON_DIR)/src/library/include
	cp -r python $(PYTHON_DIR)/src/python
	cp library/include/ORV31T.h $(PYTHON_DIR)/src/library/include/
	cp build/native/viewer/capture-template.html $(PYTHON_DIR)/src/python/orv31t/
	rm -rf $(PYTHON_DIR)/src/python/build $(PYTHON_DIR)/src/python/*.egg-info
	$(PYTHON3) -m venv --system-site-packages $(PYTHON_DIR)/venv
	$(PIP_OFFLINE) ./$(PYTHON_DIR)/src/python

# Run from build/python so that nothing of the source tree is importable.
test-python: native python-venv
	cd $(PYTHON_DIR) && ORV31T_LIBRARY=$(CURDIR)/build/native/bin/libORV31T.so PYTHONDONTWRITEBYTECODE=1 ORV31T_REQUIRE_BUILDS=1 \
		venv/bin/python -m pytest -q -p no:cacheprovider --rootdir=$(CURDIR)/python $(CURDIR)/python/tests
