// The runtime start-up's pseudo-relocator, for a module that gives it
// nothing to do.
//
// Before it calls the load notification, the start-up calls
// _pei386_runtime_relocator to patch the module's references to data that
// another DLL exports: the pseudo-relocations the linker lists when it
// auto-imports such data. The module imports functions only, so the list is
// empty (kvl_turen.ld fails the link should that ever change) and the
// library's relocator would only count the sections and return. Defined
// here, the library's copy stays out, and with it what it carries for
// reporting a bad relocation (fprintf, abort, VirtualProtect, VirtualQuery):
// about 3 KB of code, messages, imports and base relocations.
extern "C" void _pei386_runtime_relocator() {}
