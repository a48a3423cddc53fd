/* The module's section layout: the linker's own layout for a 32-bit DLL,
   with less padding. Every section starts on a 512-byte boundary of the
   file, so the default's eleven sections, four of them a few bytes long,
   cost more than the records themselves fill. Here:

   - .CRT (the start-up's initialiser and TLS callback tables, 44 bytes) and
     .tls (8 bytes) live in .data, .tls first: a TLS variable's offset is
     taken from the start of its output section, which must be the start
     of the TLS template.
   - The unwind tables of the start-up's objects (.eh_frame, 1.8 KB) are
     dropped. Nothing in the module throws, and i386 Windows finds its
     exception handlers on the stack, not in tables. Only the start-up's
     own pair stays: crtbegin.o hands __EH_FRAME_BEGIN__ to libgcc's frame
     registration when a libgcc DLL is in the process, and crtend.o's
     zero word ends that list.
   - The compilers' version strings (.rdata$zzz) are dropped.
   - .edata and .idata stay sections of their own: the linker finds the
     export and import directories by those section names.

   The start-up code is the toolchain's, all but the pseudo-relocator (see
   runtime_relocator.cpp); the data directories, the base relocations and
   the resources come out as before. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  /* Listed first, so that it wins over the broader patterns below. */
  /DISCARD/ :
  {
    *(.rdata$zzz)
    *(EXCLUDE_FILE (*crtbegin.o *crtend.o) .eh_frame*)
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }

  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text  __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :
  {
    KEEP (*(SORT_NONE(.init)))
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.gnu.linkonce.t.*)
    *(.glue_7t)
    *(.glue_7)
    /* Defined here, not PROVIDEd: libgcc's ctors.o leaves them common. */
    ___CTOR_LIST__ = .;
    __CTOR_LIST__ = .;
    LONG (-1);
    KEEP (*(.ctors));
    KEEP (*(.ctor));
    KEEP (*(SORT_BY_NAME(.ctors.*)));
    LONG (0);
    ___DTOR_LIST__ = .;
    __DTOR_LIST__ = .;
    LONG (-1);
    KEEP (*(.dtors));
    KEEP (*(.dtor));
    KEEP (*(SORT_BY_NAME(.dtors.*)));
    LONG (0);
    KEEP (*(SORT_NONE(.fini)))
    *(.gcc_exc)
    PROVIDE (etext = .);
    PROVIDE (_etext = .);
    KEEP (*(.gcc_except_table))
  }

  .data BLOCK(__section_alignment__) :
  {
    ___tls_start__ = . ;
    KEEP (*(.tls$AAA))
    KEEP (*(.tls))
    KEEP (*(.tls$))
    KEEP (*(SORT(.tls$*)))
    KEEP (*(.tls$ZZZ))
    ___tls_end__ = . ;

    __data_start__ = . ;
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    KEEP (*(.jcr))
    __data_end__ = . ;
    *(.data_cygwin_nocopy)

    . = ALIGN(4);
    ___crt_xc_start__ = . ;
    KEEP (*(SORT(.CRT$XC*)))  /* C initialization */
    ___crt_xc_end__ = . ;
    ___crt_xi_start__ = . ;
    KEEP (*(SORT(.CRT$XI*)))  /* C++ initialization */
    ___crt_xi_end__ = . ;
    ___crt_xl_start__ = . ;
    KEEP (*(SORT(.CRT$XL*)))  /* TLS callbacks */
    /* ___crt_xl_end__ is defined in the TLS directory support code */
    ___crt_xp_start__ = . ;
    KEEP (*(SORT(.CRT$XP*)))  /* Pre-termination */
    ___crt_xp_end__ = . ;
    ___crt_xt_start__ = . ;
    KEEP (*(SORT(.CRT$XT*)))  /* Termination */
    ___crt_xt_end__ = . ;
    KEEP (*(SORT(.CRT$XD*)))  /* Dynamic TLS initialization */
  }

  .rdata BLOCK(__section_alignment__) :
  {
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(4);
    __rt_psrelocs_start = .;
    KEEP (*(.rdata_runtime_pseudo_reloc))
    __rt_psrelocs_end = .;
    . = ALIGN(4);
    KEEP (*crtbegin.o(.eh_frame))
    KEEP (*crtend.o(.eh_frame))
  }
  __rt_psrelocs_size = __rt_psrelocs_end - __rt_psrelocs_start;
  /* runtime_relocator.cpp stands in for the start-up's relocator, which
     would have nothing to do; this keeps it so. */
  ASSERT (__rt_psrelocs_size == 0,
          "the module refers to another DLL's data; it needs the runtime pseudo-relocator")
  ___RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  __RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  ___RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  __RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;

  .bss BLOCK(__section_alignment__) :
  {
    __bss_start__ = . ;
    *(.bss)
    *(COMMON)
    __bss_end__ = . ;
  }

  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
  }

  .idata BLOCK(__section_alignment__) :
  {
    /* Sorted by file name, as the linker's own layout does (pe.em). */
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes mark the end of the import list.  */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }

  .endjunk BLOCK(__section_alignment__) :
  {
    /* end is deprecated, don't use it */
    PROVIDE (end = .);
    PROVIDE ( _end = .);
    __end__ = .;
  }

  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }

  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
