; Colour show: the window glows through shifting colours for five seconds (300 frames), one
; colour a frame, then the program ends and the player closes.
.render 2
.int frame = 0
loop:
    ; red = frame * 3 mod 256, green = frame * 5 mod 256, blue = 255 - red
    LOADGINT frame
    PUSHINT 3
    MULI
    PUSHINT 256
    MODI
    LOADGINT frame
    PUSHINT 5
    MULI
    PUSHINT 256
    MODI
    PUSHINT 255
    LOADGINT frame
    PUSHINT 3
    MULI
    PUSHINT 256
    MODI
    SUBI
    SETCLEARCOLOR_0_L_L_L
    YIELDSYNC
    LOADGINT frame
    PUSHINT 1
    ADDI
    STOREGINT frame
    LOADGINT frame
    PUSHINT 300
    LTI
    JNZ loop
    END
