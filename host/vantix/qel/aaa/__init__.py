"""Orvela AAA: the plug-in modules (C++ extension modules) and the host layer they rely on."""
