"""Plain-Python builds of the modules' hot paths, written from the behaviour the modules
implement, for benchmarks/compare.py. Not used by the modules or the host."""
