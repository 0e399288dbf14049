"""Type stubs of the extension module, generated from the installed build."""
