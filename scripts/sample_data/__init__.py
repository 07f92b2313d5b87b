"""Generators of the sample law data directory, one module per kind of file."""
