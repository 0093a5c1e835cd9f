/* The payload, placed last in the image by the link map. */
	.section .payload, "a", @progbits
	.incbin	PAYLOAD_FILE
