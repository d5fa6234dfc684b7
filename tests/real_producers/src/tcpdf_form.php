<?php
// A PDF/A-1b form as TCPDF 6.6 writes it: a text field and a ticked check
// box, whose appearance shows byte 110 of TCPDF's embedded ZapfDingbats
// program, which the program's own encoding names ("dup 110/filledbox put").
// Usage: php tcpdf_form.php OUT.pdf (an absolute path: TCPDF wants one)
require_once '/usr/share/php/tcpdf/tcpdf.php';

$pdf = new TCPDF('P', 'mm', 'A4', true, 'UTF-8', false, 1);
$pdf->setDocCreationTimestamp(1700000000);
$pdf->setDocModificationTimestamp(1700000000);
$pdf->setCreator('TCPDF');
$pdf->setTitle('Order form');
$pdf->setPrintHeader(false);
$pdf->setPrintFooter(false);
$pdf->AddPage();
$pdf->setFont('helvetica', '', 11);
$pdf->Write(8, 'Order form', '', false, 'L', true);
$pdf->Cell(30, 6, 'Name:');
$pdf->TextField('name', 60, 6);
$pdf->Ln(10);
$pdf->Cell(30, 6, 'Express:');
$pdf->CheckBox('express', 5, true);
$pdf->Ln(10);
$pdf->Output($argv[1], 'F');
